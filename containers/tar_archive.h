// A tar archive: ustar, GNU and V7 entries read and written, pax archives read (they stay
// read-only). Entries keep their raw header blocks, so a save copies every unchanged entry byte
// for byte and rebuilds only what changed.
#pragma once

#include <memory>
#include <string>

#include "archive/archive.h"
#include "containers/tar_header.h"
#include "containers/tar_item.h"

namespace kovlin {

class TAbTarArchive : public TAbArchive {
 public:
  TAbTarArchive(const std::string& file_name, FileMode mode);
  TAbTarArchive(kovlin::Stream* stream, const std::string& archive_name);

  // EAbTarBadOp for a read-only archive.
  std::unique_ptr<TAbArchiveItem> NewItemForFile(const std::string& file_name) override;
  // A folder entry creates the folder; any other entry becomes a plain file (links and devices
  // included: nothing is created that a later entry could be written through). The file's
  // bytes go through a hidden sibling that replaces the target once complete.
  void ExtractEntryToFile(int index, const std::string& file_name) override;
  void ExtractEntryToStream(int index, kovlin::Stream& stream) override;
  // Reads every entry's headers; unsupported entries are reported (ptFoundUnhandled) and not
  // listed; a pax record makes the archive read-only. EAbTarBadOp for damaged headers.
  void ReadDirectory() override;
  // EAbTarBadOp for a read-only archive.
  void WriteArchive() override;
  // EAbTarInvalid when the entry's headers fail their checksums or its data is cut short.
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

 private:
  // The listed entry for an extraction: index checked, unsupported entries and restricted
  // ones with long names refused.
  TAbTarItem& ExtractableItem(int index) const;
  // The entry's data as the archive stores it.
  void CopyEntryData(TAbTarItem& item, kovlin::Stream& destination);
  // The entry's content: a sparse file expanded, with holes where the destination is a file.
  void ExtractEntryContent(TAbTarItem& item, kovlin::Stream& destination, bool holes);
  void WriteEntries(kovlin::Stream& output);
  // Writes a new, freshened or replaced entry from its disk file.
  void WriteFromDisk(TAbTarItem& item, kovlin::Stream& output);
  void WriteFromInStream(TAbTarItem& item, kovlin::Stream& output);

  bool read_only_ = false;
  tar::TAbTarFormat format_ = tar::tarV7;
};

}  // namespace kovlin
