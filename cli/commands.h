// The commands of kovlin-cli. Each returns the process's exit status: 0 when nothing failed,
// 1 when the command or any item failed. Messages go to standard error, listings and the
// window's result texts to standard output.
#pragma once

#include "cli/options.h"

namespace kovlin::cli {

// The window's zip command: a folder becomes FOLDER.zip beside it, a file NAME.EXT.zip, with
// the window's checks and texts, but without its confirmation.
int RunZip(const Options& options);
// Adds the files the masks find to an archive, created when missing.
int RunAdd(const Options& options);
// One line per item: unpacked size, packed size, method, date and time, CRC-32, name.
int RunList(const Options& options);

}  // namespace kovlin::cli
