// One entry of a tar archive: the fields its headers hold, parsed. An entry read from an
// archive keeps none of its header blocks in memory: a save copies them from the archive, byte
// for byte. Its first change takes them into memory (from the archive, when the save comes:
// the changes wait until then as edits, so a compressed archive is still read in order) and
// the setters change them in place there; a new entry holds its blocks from the start.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_item.h"
#include "containers/tar_header.h"
#include "containers/tar_pax.h"
#include "containers/tar_read_context.h"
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
  // An entry for ReadHeaders to fill: no header block of its own yet (a directory walk's
  // entries never get one).
  static std::unique_ptr<TAbTarItem> ToRead();

  // Reads the headers that stand at the stream's position (records first, then the entry
  // header) and parses them; the stream is moved back onto the first block. False, with
  // nothing read, at the end of the entries: a zero block or a last block cut short. Pax 'g'
  // records update the archive-wide keys, which apply to this entry and the ones after it.
  // Every header block must pass its checksum before any of its fields is used: a damaged
  // one, headers cut short and records or entries of absurd size raise EAbTarInvalid with
  // the cause and the place. Read through a directory walk's context, the entry keeps no
  // header blocks (see LoadHeaderBlocks) and its name and owner names stand in the context's
  // arena; read without one, it keeps them all.
  bool ReadHeaders(Stream& stream, tar::PaxKeys& global_keys, TarReadContext* context = nullptr);
  // Whether the header blocks are in memory; else they stand in the archive at StreamPosition.
  bool HeaderBlocksInMemory() const { return headers_ && headers_->in_memory; }
  // Reads the header blocks from the archive at StreamPosition (the stream is left after
  // them) and applies the changes made since the entry was read. Nothing when they are in
  // memory already.
  void LoadHeaderBlocks(Stream& archive);
  // Forgets the header blocks of an unchanged entry: they stand in the archive at
  // StreamPosition. Nothing for a changed entry.
  void DropHeaderBlocks();
  // Writes the header blocks, with fresh checksums when the entry changed. Nothing for a
  // read-only entry. The blocks must be in memory.
  void WriteHeaders(Stream& stream);

  // --- Item properties ---
  std::int64_t PackedSize() const override { return size_; }
  // A sparse file's real size; else the size the header records.
  std::int64_t UnpackedSize() const override { return sparse_ ? rare_->real_size : size_; }
  std::uint32_t ExternalAttributes() const override { return mode_; }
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
  std::string HardLinkTarget() const { return typeflag_ == '1' ? LinkName() : ""; }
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
  std::int64_t DevMajor() const { return rare_ ? rare_->dev_major : 0; }
  std::int64_t DevMinor() const { return rare_ ? rare_->dev_minor : 0; }
  std::string UserName() const { return uname_.Text(); }
  std::string GroupName() const { return gname_.Text(); }
  const std::string& LinkName() const;
  std::string Magic() const { return std::string(magic_.data(), magic_.size()); }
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
  const tar::SparseMap& SparseMap() const;
  // Where the stored regions begin, counted from DataPosition: after the map's extension
  // blocks (old GNU) or the map that begins the data (pax 1.0).
  std::int64_t SparseDataOffset() const {
    return rare_ ? rare_->sparse_extension_bytes + rare_->sparse_map_bytes : 0;
  }
  // Why the map cannot be expanded; empty when it can.
  const std::string& SparseFault() const;
  // Makes the entry a plain file again (type '0', no map), as a file from disk replaces it.
  void DropSparse();

  int HeaderCount() const {
    return HeaderBlocksInMemory() ? static_cast<int>(headers_->blocks.size()) : header_count_;
  }
  // The header blocks in memory (see HeaderBlocksInMemory).
  const std::vector<tar::Block>& Blocks() const { return headers_->blocks; }
  const std::vector<TarBlockKind>& BlockKinds() const { return headers_->kinds; }

 private:
  // The header blocks of a new or changed entry, and the changes that wait for the blocks of
  // an entry read from an archive.
  struct HeaderBlocks {
    bool in_memory = false;
    std::vector<tar::Block> blocks;
    std::vector<TarBlockKind> kinds;
    std::vector<std::function<void(TAbTarItem&)>> edits;
  };
  // What few entries have: a link target, a sparse map, a device number, a time finer than
  // the second (a pax record's).
  struct RareFields {
    std::uint32_t mtime_nanoseconds = 0;
    std::int64_t dev_major = 0;
    std::int64_t dev_minor = 0;
    std::string link_name;
    tar::SparseMap sparse_map;
    std::string sparse_fault;
    std::int64_t real_size = 0;
    std::int64_t sparse_extension_bytes = 0;
    std::int64_t sparse_map_bytes = 0;
  };
  // Long-name records among the headers ('L', 'K').
  static constexpr std::uint8_t kLongNameRecord = 1, kLongLinkRecord = 2;
  static constexpr std::uint8_t RecordBit(char flag) {
    return flag == 'K' ? kLongLinkRecord : kLongNameRecord;
  }

  struct NoBlocks {};
  explicit TAbTarItem(NoBlocks) {}

  tar::Block& Header() { return headers_->blocks.back(); }
  std::vector<tar::Block>& BlocksInMemory() { return headers_->blocks; }
  std::vector<TarBlockKind>& KindsInMemory() { return headers_->kinds; }
  // Changes the header blocks: now when they are in memory, else once they are loaded. Marks
  // the entry changed.
  void EditHeaders(std::function<void(TAbTarItem&)> edit);
  RareFields& Rare();
  bool Changeable() const { return !read_only_; }
  void WriteHeaderNumber(int offset, int width, std::int64_t value);
  // Parses the fields of the entry header (the last of the blocks).
  void ParseFields(const tar::Block& header, const tar::PaxKeys& keys, const std::string& long_name,
                   const std::string& long_link, bool has_long_name, bool has_long_link,
                   TarReadContext* context);
  // The map of an old GNU sparse header: its four entries, then the extension blocks that
  // follow the header at the stream's position (read, and counted as data).
  void ReadGnuSparseMap(Stream& stream, const tar::Block& header, std::int64_t header_position);
  // The map of a pax sparse file: from the keys (0.x) or from the start of the data (1.0),
  // which begins at data_position.
  void ReadPaxSparseMap(Stream& stream, const tar::PaxKeys& keys, std::int64_t data_position);
  // Index of the first record header of that type ('L' name, 'K' link), or -1; in memory.
  int LongNameRecord(char flag = 'L') const;
  void SetLongNameRecordData(int record, const std::string& name);
  void InsertLongNameRecord(const std::string& name, char flag = 'L');
  void RemoveLongNameRecord(char flag = 'L');

  std::unique_ptr<HeaderBlocks> headers_;
  std::unique_ptr<RareFields> rare_;
  // Views of the list's arena for entries read through a context, else owned.
  TAbItemBytes uname_;
  TAbItemBytes gname_;
  std::int64_t uid_ = 0;
  std::int64_t gid_ = 0;
  std::int64_t size_ = 0;
  std::int64_t mtime_ = 0;
  std::int64_t stream_position_ = 0;
  std::int64_t data_position_ = 0;
  std::uint32_t mode_ = 0644;
  // The header blocks in the archive, while they are not in memory.
  std::int32_t header_count_ = 1;
  std::array<char, tar::kMagicWidth> magic_{};
  char typeflag_ = 0;
  std::uint8_t long_records_ = 0;
  TarEntryKind entry_kind_ = TarEntryKind::kSupported;
  tar::TAbTarFormat format_ = tar::tarUnknown;
  bool dirty_ = true;
  bool read_only_ = false;
  bool sparse_ = false;
};

}  // namespace kovlin
