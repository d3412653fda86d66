// A tar archive: ustar, GNU and V7 entries read and written, pax archives read (they stay
// read-only). A save copies every unchanged entry byte for byte from the archive, headers and
// data in one piece, and rebuilds only what changed: the header blocks of a changed entry are
// read from the archive when the save reaches it, with the changes applied, so the old content
// is read once and in order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/extract_target_file.h"
#include "containers/tar_header.h"
#include "containers/tar_item.h"
#include "platform/read_ahead_stream.h"

namespace kovlin {

class TAbTarArchive : public TAbArchive {
 public:
  TAbTarArchive(const std::string& file_name, FileMode mode);
  TAbTarArchive(kovlin::Stream* stream, const std::string& archive_name);

  // EAbTarBadOp for a read-only archive.
  std::unique_ptr<TAbArchiveItem> NewItemForFile(const std::string& file_name) override;
  // Each entry as what it is (see tar_extract.cpp): a folder (its time and mode set once the
  // walk is done), a file (through a hidden sibling that replaces the target once complete,
  // sparse ones with holes), a symbolic link as stored (no later entry is written through it),
  // a hard link to the file of that name extracted before in this walk (else a copy of that
  // entry's content; never to a path outside the target), a FIFO, a device (only as root).
  // Modes, exact times and (as root) owners are restored. Other kinds fail as the item's.
  void ExtractEntryToFile(int index, const std::string& file_name) override;
  // A walk's start and end: the files it extracted are forgotten.
  void PlanEntries(const std::vector<int>& indices, TAbPlannedWork work) override;
  void ExtractEntryToStream(int index, kovlin::Stream& stream) override;
  // Reads every entry's headers; entries of unknown type are reported (ptFoundUnhandled) and
  // listed, to fail when extracted; a pax record makes the archive read-only. EAbTarBadOp for
  // damaged headers.
  void ReadDirectory() override;
  // EAbTarBadOp for a read-only archive.
  void WriteArchive() override;
  // EAbTarInvalid when the entry's headers fail their checksums or its data is cut short; and
  // whatever its extraction would fail with (CheckEntryExtracts).
  void TestEntry(int index) override;
  std::string MakeStoredName(const std::string& disk_name) override;
  // A folder entry that names the archive's root ("./", which `tar -cf x.tar .` writes first)
  // is the target folder itself: extracting it has nothing to do and is no failure.
  void ConfirmProcessItem(TAbArchiveItem* item, TAbProcessType process_type,
                          bool& confirm) override;
  bool SupportsEmptyFolders() const override { return true; }

  bool ReadOnly() const { return read_only_; }
  tar::TAbTarFormat Format() const { return format_; }
  // The format new entries take (and a new archive is written in).
  void SetFormat(tar::TAbTarFormat value) { format_ = value; }

  TAbTarItem& TarItemAt(int index) const;

 protected:
  // Load and ExtractFilesExcept in one walk: each entry that matches the masks is extracted as
  // the walk lists it, so the content is read once, in order (a compressed tar decodes once,
  // not once to list and again to extract). Afterwards the archive stands as Load leaves it.
  // Failures are reported and raised as ExtractFilesExcept reports and raises them; a damaged
  // content raises once the entries before the damage are out.
  void LoadAndExtractInOneWalk(const std::string& mask, const std::string& exclusion);

  // How far the directory walk has come, for its progress: the bytes of the whole and of what
  // lies before the position in the stream. The stream's own size and the position by default.
  virtual std::int64_t WalkLength() { return Stream()->Size(); }
  virtual std::int64_t WalkDone(std::int64_t position) { return position; }
  // Writes the new content of the archive with write_entries, which reads the kept entries
  // from the present stream: into the archive's file (through a replacement) by default.
  virtual void WriteTarContent(const std::function<void(kovlin::Stream&)>& write_entries);
  // What a test finds without reading the headers again: EAbTarInvalid when the entry's sparse
  // map cannot be expanded or its data goes past the end of the content (of that size).
  void CheckEntryIsWhole(const TAbTarItem& item, std::int64_t content_size);
  // Raises what extracting the entry would fail with, from what the archive holds: an entry
  // of a kind that does not extract, a name with no place in a target folder, a hard link
  // that leads to no earlier file (to itself, in a cycle, to a folder).
  void CheckEntryExtracts(int index) const;

 private:
  // Whether the entry's header blocks, read again at the view's position, pass their checksums
  // and the entry is of a kind that extracts (what CheckTarStream answers).
  static bool CheckEntryHeaders(const TAbTarItem& item, kovlin::Stream& view);
  // The listed entry for an extraction: index checked, unsupported entries and restricted
  // ones with long names refused.
  TAbTarItem& ExtractableItem(int index) const;
  // An entry of restricted kind with a name or link target longer than its header's field: it
  // can be extracted only from an archive that holds pax records (then read only as a whole).
  static bool HasRestrictedLongName(const TAbTarItem& item);
  // The entry's data as the archive stores it.
  void CopyEntryData(TAbTarItem& item, kovlin::Stream& destination);
  // The entry's content: a sparse file expanded, with holes where the destination is a file.
  void ExtractEntryContent(TAbTarItem& item, kovlin::Stream& destination, bool holes);
  // Writes the content entry's data and metadata at the path, noted as the item's file.
  void ExtractFile(TAbTarItem& item, TAbTarItem& content, const std::string& file_name);
  void ExtractHardLink(TAbTarItem& item, const std::string& file_name);
  // During LoadAndExtractInOneWalk: extracts the entry just listed when the masks want it.
  void ExtractWhileListing(int index);
  // Gives an extracted folder the entry's time and mode: once the walk is done, whichever walk
  // extracts it (LoadAndExtractInOneWalk holds its own stamps, as ExtractFiles holds the
  // archive's).
  void StampFolder(const std::string& folder, const TAbTarItem& item);
  // Remembers a file extracted in this walk, for the hard links that name it: as it stands at
  // its name, or by the identity of the file that is to take it.
  void NoteExtractedFile(const TAbTarItem& item, const std::string& file_name);
  void NoteExtractedFile(const TAbTarItem& item, const std::string& file_name,
                         const ExtractedFileIdentity& identity);
  // Returns where each entry begins in the output (-1 for those left out): they count only
  // once the new content is in place.
  std::vector<std::int64_t> WriteEntries(kovlin::Stream& output);
  // Writes a new, freshened or replaced entry from what stands on disk: a file, a folder, a
  // symbolic link (as a link), a FIFO or device, or a second name of a file this save wrote
  // already (as a hard link to it), with its mode, owner and time.
  void WriteFromDisk(TAbTarItem& item, kovlin::Stream& output,
                     std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>& written_files);
  void WriteFromInStream(TAbTarItem& item, kovlin::Stream& output);

  // The view a test reads the headers through, entry after entry, with the stream it views:
  // the headers of small entries come from one read. Dropped when the content may change.
  ReadAheadStream& TestView();
  void DropTestView() { test_view_.reset(); }
  std::unique_ptr<ReadAheadStream> test_view_;
  kovlin::Stream* test_view_source_ = nullptr;

  bool read_only_ = false;
  // A new archive is written in the GNU layout, as GNU tar writes its own.
  tar::TAbTarFormat format_ = tar::tarOldGnu;
  // The regular files extracted in this walk, by the place their stored name gives them below
  // the target, with the file that was made there.
  struct ExtractedFile {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  std::unordered_map<std::string, ExtractedFile> extracted_;
  // Whether any listed entry is a hard link: only then are the extracted files noted.
  bool holds_hard_links_ = false;
  // The masks of LoadAndExtractInOneWalk while its walk runs.
  struct ExtractionWhileListing {
    std::string mask;
    std::string exclusion;
    // Wanted entries whose extraction waits for the walk's end (see ExtractWhileListing).
    std::vector<int> deferred;
  };
  std::optional<ExtractionWhileListing> extract_while_listing_;
  ExtractedFolderStamps listing_stamps_;
};

}  // namespace kovlin
