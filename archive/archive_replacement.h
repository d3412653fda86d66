// The new content of an archive file, written to a temporary file in the same folder and put in
// the old file's place by one rename once it is complete. A failure at any point before the
// rename (a full disk, a file that cannot be read, an abort) leaves the old archive as it was.
// Where the file system allows, the temporary file has no name until just before the rename
// (O_TMPFILE), so a crash leaves nothing; elsewhere a crash at worst leaves it beside the
// archive, unlocked: the next save of the archive removes it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "platform/file_stream.h"

namespace kovlin {

class ArchiveReplacement {
 public:
  // Creates the temporary file (atomically, under a name no other process can predict) beside
  // the archive; beside the file it names when the archive's name is a symbolic link, so the
  // link stays a link. Raises FileOpenError, as writing into it would, when the archive is
  // there but may not be written (a read-only file), and IoError when the temporary file
  // cannot be created.
  // A new archive (new_archive) never replaces what stands at its name by the commit: another
  // process made it meanwhile, and the commit fails instead of dropping that one.
  explicit ArchiveReplacement(const std::string& archive_name, bool new_archive = false);
  // Deletes the temporary file unless it was committed.
  ~ArchiveReplacement();
  ArchiveReplacement(const ArchiveReplacement&) = delete;
  ArchiveReplacement& operator=(const ArchiveReplacement&) = delete;

  // Where the new content goes.
  FileStream& Output() { return *output_; }

  // Makes the content durable, gives the file the permissions (and, where allowed, the owner)
  // of the archive it replaces, and renames it over the archive. Returns a stream that reads
  // the archive's new content. Raises IoError when the data cannot be flushed or the rename
  // fails; the old archive then stays in place.
  std::unique_ptr<FileStream> Commit();

  // The temporary file's name; empty while it has none (until Commit).
  const std::string& TemporaryName() const { return temporary_name_; }

 private:
  // Gives the new file the archive's name where nothing stands; raises IoError when something
  // does by now.
  void PlaceNewFile();
  // Puts the new file in the place of an empty one; false where the file system cannot swap.
  bool ReplaceEmptyFile();

  std::string target_;
  std::string folder_;
  std::string prefix_;  // of the temporary file's name
  std::string temporary_name_;
  std::unique_ptr<FileStream> output_;
  bool new_archive_ = false;
  bool committed_ = false;
};

// Makes the seekable stream that holds an archive's new content in memory, swapping to a file in
// swap_folder (the archive's temporary folder) when it grows large: the ZIP layer's swap-backed
// memory stream, which every writer passes in (it stands above this folder).
using ScratchStreamMaker = std::unique_ptr<Stream> (*)(const std::string& swap_folder);

// Writes an archive's new content with write_entries. An archive that opened its file itself
// gets it through an ArchiveReplacement and reads the new file afterwards; one over a caller's
// stream gets it in a stream of make_scratch first (the entries are read from the old content
// while the new one is written), then copied over that stream.
void WriteArchiveContent(TAbArchive& archive, const std::function<void(Stream&)>& write_entries,
                         ScratchStreamMaker make_scratch);

}  // namespace kovlin
