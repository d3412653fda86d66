// Making folders and temporary files on disk. Names are native paths.
#pragma once

#include <string>

namespace kovlin {

// Creates the folder with every missing parent; a folder that exists is left alone. Raises
// IoError when one cannot be created (a parent is a file, no permission, empty path).
void ForceFolders(const std::string& path);

// The absolute name of a temporary file "VMS" + random characters + ".tmp" in the folder, or in
// TempFolder() when the folder is empty or does not exist. With create the empty file is made
// atomically (O_EXCL, mode 0600); without, nothing is created and the name is one that does not
// exist yet and that no other process can predict, so it is safe to create. Raises IoError.
std::string TempFileName(const std::string& folder, bool create);

}  // namespace kovlin
