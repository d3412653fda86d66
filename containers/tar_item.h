// One entry of a tar archive. It keeps every header block that belongs to it as raw bytes (long
// name and pax records with their data, then the entry header), so an unchanged entry is written
// back byte for byte; the setters change the entry header in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_item.h"
#include "containers/tar_header.h"
#include "containers/tar_pax.h"
#include "platform/stream.h"

namespace kovlin {

// What each header block of an entry is.
enum class TarBlockKind : std::uint8_t { kEntryHeader, kRecordHeader, kRecordData };

// How the entry may be handled: fully, only with short names, or not at all (an entry of a type
// this reader does not know: listed and kept on a save, never extracted).
enum class TarEntryKind : std::uint8_t { kSupported, kRestricted, kUnsupported };

class TAbTarItem : public TAbArchiveItem {
 public:
  // A new entry: one zeroed header, mode 0644, format unknown, dirty.
  TAbTarItem();

  // Reads the headers that stand at the stream's position (records first, then the entry
  // header) and parses them; the stream is moved back onto the first block. False, with
  // nothing read, at the end of the entries: a zero block or a last block cut short. Pax 'g'
  // records update the archive-wide keys, which apply to this entry and the ones after it.
  // Every header block must pass its checksum before any of its fields is used: a damaged
  // one, headers cut short and records or entries of absurd size raise EAbTarInvalid with
  // the cause and the place.
  bool ReadHeaders(Stream& stream, tar::PaxKeys& global_keys);
  // Writes the header blocks, with fresh checksums when the entry changed. Nothing for a
  // read-only entry.
  void WriteHeaders(Stream& stream);

  // --- Item properties ---
  std::int64_t PackedSize() const override { return size_; }
  // A sparse file's real size; else the size the header records.
  std::int64_t UnpackedSize() const override { return sparse_ ? real_size_ : size_; }
  std::uint32_t ExternalAttributes() const override { return mode_; }
  std::string StoredName() const override { return name_; }
  bool IsFolder() const override;
  bool IsEncrypted() const override { return false; }
  DateTime ModifiedAt() const override;
  std::uint16_t DosDate() const override;
  std::uint16_t DosTime() const override;
  std::uint32_t SystemAttributes() const override;
  // The type from the type flag (a hard link is a regular file) and the mode's permission bits.
  std::uint32_t UnixMode() const override;
  // A symbolic link's target (type '2'); empty for any other entry.
  std::string LinkTarget() const override;
  // A hard link's target (type '1'): the earlier entry whose file this one is a second name of;
  // empty for any other entry.
  std::string HardLinkTarget() const { return typeflag_ == '1' ? link_name_ : ""; }
  std::optional<UnixTimestamp> ModifiedUnixTime() const override;
  UnixOwner Owner() const override;

  void SetPackedSize(std::int64_t value) override { SetSize(value); }
  void SetUnpackedSize(std::int64_t value) override { SetSize(value); }
  void SetExternalAttributes(std::uint32_t value) override;
  void SetStoredName(const std::string& value) override;
  void SetEncrypted(bool) override {}
  void SetModifiedAt(DateTime value) override;
  void SetDosDate(std::uint16_t value) override;
  void SetDosTime(std::uint16_t value) override;

  void SetSize(std::int64_t value);
  void SetUid(std::int64_t value);
  void SetGid(std::int64_t value);
  void SetDevMajor(std::int64_t value);
  void SetDevMinor(std::int64_t value);
  void SetUserName(const std::string& value);
  void SetGroupName(const std::string& value);
  void SetTypeflag(char value);
  // The link field; a target over 100 bytes goes into a GNU 'K' record (the GNU formats only,
  // else EAbTarBadFileName).
  void SetLinkName(const std::string& value);
  // The 8 bytes of magic and version.
  void SetMagic(std::string_view value);
  // Seconds since 1970, as the header holds them.
  void SetMtime(std::int64_t value);

  // --- Tar fields ---
  std::int64_t Mtime() const { return mtime_; }
  std::int64_t Uid() const { return uid_; }
  std::int64_t Gid() const { return gid_; }
  std::int64_t DevMajor() const { return dev_major_; }
  std::int64_t DevMinor() const { return dev_minor_; }
  const std::string& UserName() const { return uname_; }
  const std::string& GroupName() const { return gname_; }
  const std::string& LinkName() const { return link_name_; }
  const std::string& Magic() const { return magic_; }
  char Typeflag() const { return typeflag_; }
  TarEntryKind EntryKind() const { return entry_kind_; }
  tar::TAbTarFormat Format() const { return format_; }
  void SetFormat(tar::TAbTarFormat value) { format_ = value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  bool Dirty() const { return dirty_; }

  // Where the first header block stands in the archive, and where the data begins.
  std::int64_t StreamPosition() const { return stream_position_; }
  void SetStreamPosition(std::int64_t value) { stream_position_ = value; }
  std::int64_t DataPosition() const { return data_position_; }
  void SetDataPosition(std::int64_t value) { data_position_ = value; }
  // The bytes of data that follow the headers (0 for links, folders and devices; for an old
  // GNU sparse file, the map's extension blocks too).
  std::int64_t DataSize() const;

  // --- Sparse files ---
  bool IsSparse() const { return sparse_; }
  const tar::SparseMap& SparseMap() const { return sparse_map_; }
  // Where the stored regions begin, counted from DataPosition: after the map's extension
  // blocks (old GNU) or the map that begins the data (pax 1.0).
  std::int64_t SparseDataOffset() const { return sparse_extension_bytes_ + sparse_map_bytes_; }
  // Why the map cannot be expanded; empty when it can.
  const std::string& SparseFault() const { return sparse_fault_; }
  // Makes the entry a plain file again (type '0', no map), as a file from disk replaces it.
  void DropSparse();

  int HeaderCount() const { return static_cast<int>(blocks_.size()); }
  const std::vector<tar::Block>& Blocks() const { return blocks_; }
  const std::vector<TarBlockKind>& BlockKinds() const { return kinds_; }

 private:
  tar::Block& Header() { return blocks_.back(); }
  bool Changeable() const { return !read_only_; }
  void WriteHeaderNumber(int offset, int width, std::int64_t value);
  void ParseFields(const tar::PaxKeys& keys, const std::string& long_name,
                   const std::string& long_link, bool has_long_name, bool has_long_link);
  // The map of an old GNU sparse header: its four entries, then the extension blocks that
  // follow the header at the stream's position (read, and counted as data).
  void ReadGnuSparseMap(Stream& stream, std::int64_t header_position);
  // The map of a pax sparse file: from the keys (0.x) or from the start of the data (1.0),
  // which begins at data_position.
  void ReadPaxSparseMap(Stream& stream, const tar::PaxKeys& keys, std::int64_t data_position);
  // Index of the first record header of that type ('L' name, 'K' link), or -1.
  int LongNameRecord(char flag = 'L') const;
  void SetLongNameRecordData(int record, const std::string& name);
  void InsertLongNameRecord(const std::string& name, char flag = 'L');
  void RemoveLongNameRecord(char flag = 'L');

  std::vector<tar::Block> blocks_;
  std::vector<TarBlockKind> kinds_;
  TarEntryKind entry_kind_ = TarEntryKind::kSupported;
  std::string name_;
  std::uint32_t mode_ = 0644;
  std::int64_t uid_ = 0;
  std::int64_t gid_ = 0;
  std::int64_t size_ = 0;
  std::int64_t mtime_ = 0;
  std::uint32_t mtime_nanoseconds_ = 0;
  char typeflag_ = 0;
  std::string link_name_;
  std::string magic_;
  int version_ = 0;
  std::string uname_;
  std::string gname_;
  std::int64_t dev_major_ = 0;
  std::int64_t dev_minor_ = 0;
  tar::TAbTarFormat format_ = tar::tarUnknown;
  std::int64_t stream_position_ = 0;
  std::int64_t data_position_ = 0;
  bool dirty_ = true;
  bool read_only_ = false;
  bool sparse_ = false;
  tar::SparseMap sparse_map_;
  std::int64_t real_size_ = 0;
  std::int64_t sparse_extension_bytes_ = 0;
  std::int64_t sparse_map_bytes_ = 0;
  std::string sparse_fault_;
};

}  // namespace kovlin
