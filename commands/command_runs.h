// The engine's share of the window's two commands, without the window: the zipper and the
// unzipper the window holds, with the settings the commands rely on, and the calls each
// command makes on them. The window runs its commands through this, and so does kovlin-cli,
// which is how its zip and extract commands stay the window's own.
#pragma once

#include <string>
#include <string_view>

#include "components/unzipper.h"
#include "components/zipper.h"

namespace kovlin {

class CommandRuns {
 public:
  // Sets the zipper to store paths below the base folder, recurse, update the entries an
  // existing archive already holds (UpdateEntries), save only when told and keep long names,
  // and the unzipper to create folders and restore the stored paths. No event handler is set:
  // a front end that wants to hear of item failures, progress or passwords sets them on the
  // components.
  CommandRuns();

  // Each runs one command to its end and returns its result text, the success text, only when
  // nothing failed. An engine failure ends the command as an exception, after the component
  // has let go of the archive without saving it (the archive's file stays as it was; a new one
  // that is still empty is removed). A single item's failure goes to the components' events
  // and the command goes on with the others; once it has done so (saved or extracted what did
  // not fail), it raises ItemsFailedError (items_failed.h) instead of returning its text.
  //
  // FOLDER becomes FOLDER.zip beside it, holding every normal file below it under its path
  // relative to the folder. An archive that is already there is brought up to date: an entry
  // whose file's size or modification time (to the 2 seconds of a ZIP entry's time) differs
  // from it is replaced, the names it lacks are added, and every other entry is copied as it
  // stands, byte for byte; an archive nothing changed for is not written at all. Entries whose
  // files are gone stay. A file whose name differs from an entry's only in the case of its
  // letters (the archive's look-up folds them) fails as a duplicate.
  std::string_view ZipFolder(const std::string& folder);
  // FILE becomes FILE.zip beside it, holding that one file under its bare name; an archive
  // that is already there is brought up to date as for a folder.
  std::string_view ZipFile(const std::string& file);
  // Every entry of the archive is extracted below the archive's folder, replacing existing
  // files without asking.
  std::string_view Extract(const std::string& archive);

  // The components live as long as this object; each keeps the archive of its last command
  // open until the next command names another.
  TAbZipper& Zipper() { return zipper_; }
  TAbUnZipper& UnZipper() { return unzipper_; }

 private:
  TAbZipper zipper_;
  TAbUnZipper unzipper_;
};

}  // namespace kovlin
