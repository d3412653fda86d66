#include "containers/tar_item.h"

#include <algorithm>
#include <cstring>

#include "archive/errors.h"
#include "archive/name_charsets.h"
#include "archive/utils/attributes.h"
#include "archive/utils/date_time.h"

namespace kovlin {

using namespace tar;

namespace {

// Records larger than this are no names or pax keys a writer would make: such a size is taken
// as a damaged header rather than read into memory.
constexpr std::int64_t kMaxRecordSize = 16 * 1024 * 1024;

// Far beyond any real file, and small enough that block arithmetic on it cannot overflow.
constexpr std::int64_t kMaxEntrySize = std::int64_t{1} << 56;

constexpr char kLongLinkName[] = "././@LongLink";

std::string DataText(const std::string& data) {
  // The name ends at its NUL; a record without one holds the name up to its size.
  return data.substr(0, std::min(data.find('\0'), data.size()));
}

}  // namespace

TAbTarItem::TAbTarItem() {
  blocks_.push_back(Block{});
  kinds_.push_back(TarBlockKind::kEntryHeader);
  SetAction(actNone);
}

namespace {

bool AllZero(const Block& block) {
  return std::all_of(block.begin(), block.end(), [](std::uint8_t byte) { return byte == 0; });
}

std::string At(std::int64_t position) { return " at byte " + std::to_string(position); }

// Reads one block; false when the stream ends before it is whole.
bool ReadBlock(Stream& stream, Block& block) {
  return stream.Read(block.data(), kBlockSize) == kBlockSize;
}

}  // namespace

bool TAbTarItem::ReadHeaders(Stream& stream, PaxKeys& global_keys) {
  const std::int64_t start = stream.Position();
  blocks_.clear();
  kinds_.clear();
  entry_kind_ = TarEntryKind::kUnsupported;
  {
    // The end of the entries: a zero block, or a last block cut short. A header without a name
    // whose checksum passes is an entry all the same, which extraction then refuses.
    Block first;
    const bool whole = ReadBlock(stream, first);
    stream.SetPosition(start);
    if (!whole || AllZero(first)) return false;
  }
  PaxKeys keys = global_keys;
  std::string long_name, long_link;
  bool has_long_name = false, has_long_link = false;
  TAbTarFormat record_format = tarUnknown;
  for (;;) {
    const std::int64_t at = stream.Position();
    Block block;
    if (!ReadBlock(stream, block))
      throw EAbTarInvalid("the headers" + At(start) + " are cut short");
    // Nothing of a damaged header is used: not even the size that says where the next one is.
    if (!ChecksumPasses(block)) {
      if (AllZero(block)) throw EAbTarInvalid("the records" + At(start) + " precede no entry");
      throw EAbTarInvalid("the header" + At(at) + " fails its checksum");
    }
    blocks_.push_back(block);
    const char flag = static_cast<char>(block[kTypeflagOffset]);
    if (IsRecordFlag(flag)) {
      kinds_.push_back(TarBlockKind::kRecordHeader);
      const std::int64_t size = ReadNumber(block.data() + kSizeOffset, kSizeWidth);
      if (size > kMaxRecordSize) {
        throw EAbTarInvalid("the record" + At(at) + " claims " + std::to_string(size) + " bytes");
      }
      std::string data;
      data.reserve(static_cast<std::size_t>(size));
      for (std::int64_t i = BlocksFor(size); i > 0; --i) {
        Block data_block;
        if (!ReadBlock(stream, data_block)) {
          throw EAbTarInvalid("the record" + At(at) + " is cut short");
        }
        blocks_.push_back(data_block);
        kinds_.push_back(TarBlockKind::kRecordData);
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::int64_t>(kBlockSize, size - static_cast<std::int64_t>(data.size())));
        data.append(reinterpret_cast<const char*>(data_block.data()), take);
      }
      if (flag == 'L' || flag == 'K') {
        record_format = std::max(record_format, tarOldGnu);
        if (flag == 'L' && !has_long_name) long_name = DataText(data), has_long_name = true;
        if (flag == 'K' && !has_long_link) long_link = DataText(data), has_long_link = true;
      } else {
        read_only_ = true;
        if (std::memcmp(block.data() + kMagicOffset, "ustar\0", 6) == 0) record_format = tarPax;
        if (flag == 'g') {
          PaxKeys global;
          ParsePaxRecords(data, global);
          global_keys.Merge(global);
          keys.Merge(global);
        } else {
          ParsePaxRecords(data, keys);
        }
      }
      continue;
    }
    if (IsEntryFlag(flag)) {
      entry_kind_ = read_only_ ? TarEntryKind::kRestricted : TarEntryKind::kSupported;
      kinds_.push_back(TarBlockKind::kEntryHeader);
    } else if (IsRestrictedFlag(flag)) {
      entry_kind_ = TarEntryKind::kRestricted;
      kinds_.push_back(TarBlockKind::kEntryHeader);
    } else {
      // A type this reader does not know: listed, so that its extraction fails where a user
      // sees it, and kept as it is on a save.
      entry_kind_ = TarEntryKind::kUnsupported;
      kinds_.push_back(TarBlockKind::kEntryHeader);
    }
    break;
  }
  const std::int64_t data_position = start + HeaderCount() * std::int64_t{kBlockSize};
  sparse_ = false;
  sparse_map_.clear();
  sparse_extension_bytes_ = sparse_map_bytes_ = 0;
  sparse_fault_.clear();
  if (Header()[kTypeflagOffset] == 'S') ReadGnuSparseMap(stream, data_position - kBlockSize);

  format_ = std::max(format_, record_format);
  ParseFields(keys, long_name, long_link, has_long_name, has_long_link);
  if (keys.Sparse() && (typeflag_ == 0 || typeflag_ == '0' || typeflag_ == '7')) {
    ReadPaxSparseMap(stream, keys, data_position);
  }
  stream.SetPosition(start);
  if (size_ > kMaxEntrySize || real_size_ > kMaxEntrySize) {
    throw EAbTarInvalid("the entry" + At(start) + " claims " +
                        std::to_string(std::max(size_, real_size_)) + " bytes");
  }
  if (sparse_ && sparse_fault_.empty()) {
    const std::int64_t stored = size_ - sparse_map_bytes_;
    sparse_fault_ = SparseMapFault(sparse_map_, real_size_, stored);
  }
  dirty_ = false;
  SetAction(actNone);
  return true;
}

void TAbTarItem::ReadGnuSparseMap(Stream& stream, std::int64_t header_position) {
  const Block& header = Header();
  sparse_ = true;
  real_size_ = ReadNumber(header.data() + kGnuRealSizeOffset, kSparseNumberWidth);
  ReadGnuSparseEntries(header, kGnuSparseOffset, kGnuSparseEntries, sparse_map_);
  bool extended = header[kGnuIsExtendedOffset] != 0;
  stream.SetPosition(header_position + kBlockSize);
  while (extended) {
    Block block;
    if (!ReadBlock(stream, block)) {
      throw EAbTarInvalid("the sparse map after the header" + At(header_position) +
                          " is cut short");
    }
    sparse_extension_bytes_ += kBlockSize;
    ReadGnuSparseEntries(block, 0, kGnuExtensionEntries, sparse_map_);
    extended = block[kGnuExtensionIsExtendedOffset] != 0;
  }
}

void TAbTarItem::ReadPaxSparseMap(Stream& stream, const PaxKeys& keys, std::int64_t data_position) {
  sparse_ = true;
  real_size_ = std::max<std::int64_t>(0, *keys.sparse_real_size);
  if (keys.sparse_name) {
    name_ = DecodeName(*keys.sparse_name);
  }
  if (keys.sparse_major.value_or(0) != 1) {
    sparse_map_ = keys.sparse_map;
    if (keys.sparse_map_malformed || !keys.has_sparse_map) sparse_fault_ = "its map is malformed";
    return;
  }
  // The map begins the data: read block by block until it is complete, never past the data.
  stream.SetPosition(data_position);
  SparseMapText map(size_);
  for (std::int64_t read = 0;; read += kBlockSize) {
    if (read >= size_) {
      sparse_fault_ = "its map does not end inside the data";
      return;
    }
    Block block;
    if (!ReadBlock(stream, block)) {
      sparse_fault_ = "its map is cut short";
      return;
    }
    const SparseMapText::State state = map.Feed(block);
    if (state == SparseMapText::State::kMalformed) {
      sparse_fault_ = "its map is malformed";
      return;
    }
    if (state == SparseMapText::State::kDone) {
      sparse_map_ = map.Map();
      sparse_map_bytes_ = map.Bytes();
      return;
    }
  }
}

void TAbTarItem::DropSparse() {
  if (!sparse_ || !Changeable()) return;
  if (Header()[kTypeflagOffset] == 'S') {
    // The old GNU map and real size leave the header; its extension blocks were data.
    std::memset(Header().data() + kGnuSparseOffset, 0,
                kGnuRealSizeOffset + kSparseNumberWidth - kGnuSparseOffset);
    SetTypeflag('0');
  }
  sparse_ = false;
  sparse_map_.clear();
  real_size_ = 0;
  sparse_extension_bytes_ = sparse_map_bytes_ = 0;
  sparse_fault_.clear();
  dirty_ = true;
}

void TAbTarItem::ParseFields(const PaxKeys& keys, const std::string& long_name,
                             const std::string& long_link, bool has_long_name, bool has_long_link) {
  const Block& header = blocks_.back();
  const std::uint8_t* h = header.data();
  magic_ = std::string(reinterpret_cast<const char*>(h + kMagicOffset), kMagicWidth);
  const bool ustar_layout = std::memcmp(h + kMagicOffset, "ustar\0", 6) == 0;
  TAbTarFormat magic_format = tarV7;
  if (magic_ == kGnuMagic) {
    magic_format = tarOldGnu;
  } else if (ustar_layout) {
    magic_format = tarUstar;
  }
  format_ = std::max(format_, magic_format);

  mode_ = static_cast<std::uint32_t>(ReadNumber(h + kModeOffset, kShortNumberWidth));
  uid_ = ReadNumber(h + kUidOffset, kShortNumberWidth);
  gid_ = ReadNumber(h + kGidOffset, kShortNumberWidth);
  size_ = std::max<std::int64_t>(0, keys.size.value_or(ReadNumber(h + kSizeOffset, kSizeWidth)));
  mtime_ = keys.mtime.value_or(ReadNumber(h + kMtimeOffset, kMtimeWidth));
  mtime_nanoseconds_ = keys.mtime ? keys.mtime_nanoseconds : 0;
  typeflag_ = static_cast<char>(h[kTypeflagOffset]);
  version_ = static_cast<int>(ReadNumber(h + kVersionOffset, 2));
  uname_ = ReadText(h + kUnameOffset, kOwnerNameWidth);
  gname_ = ReadText(h + kGnameOffset, kOwnerNameWidth);
  dev_major_ = ReadNumber(h + kDevMajorOffset, kShortNumberWidth);
  dev_minor_ = ReadNumber(h + kDevMinorOffset, kShortNumberWidth);

  std::string name;
  if (keys.path) {
    name = *keys.path;
  } else if (has_long_name) {
    name = long_name;
  } else {
    name = ReadText(h + kNameOffset, kNameWidth);
    // The prefix field belongs to the ustar layout; the old GNU layout keeps other data there.
    const std::string prefix = ustar_layout ? ReadText(h + kPrefixOffset, kPrefixWidth) : "";
    if (!prefix.empty()) name = prefix + "/" + name;
  }
  std::string link;
  if (keys.link_path) {
    link = *keys.link_path;
  } else if (has_long_link) {
    link = long_link;
  } else {
    link = ReadText(h + kLinkNameOffset, kLinkNameWidth);
  }
  name_ = DecodeName(name);
  link_name_ = DecodeName(link);
}

void TAbTarItem::WriteHeaders(Stream& stream) {
  if (read_only_) return;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (dirty_ &&
        (kinds_[i] == TarBlockKind::kEntryHeader || kinds_[i] == TarBlockKind::kRecordHeader)) {
      StampChecksum(blocks_[i]);
    }
    stream.WriteBuffer(blocks_[i].data(), kBlockSize);
  }
  dirty_ = false;
}

bool TAbTarItem::IsFolder() const {
  if (typeflag_ == '5' || typeflag_ == 'D') return true;
  // Old writers mark a folder only by the "/" that ends its name.
  return (typeflag_ == 0 || typeflag_ == '0') && !name_.empty() && name_.back() == '/' &&
         size_ == 0;
}

std::int64_t TAbTarItem::DataSize() const {
  return FlagHasData(typeflag_) ? size_ + sparse_extension_bytes_ : 0;
}

DateTime TAbTarItem::ModifiedAt() const { return UnixToDateTime(mtime_); }

std::uint16_t TAbTarItem::DosDate() const {
  return static_cast<std::uint16_t>(DateTimeToDos(ModifiedAt()) >> 16);
}

std::uint16_t TAbTarItem::DosTime() const {
  return static_cast<std::uint16_t>(DateTimeToDos(ModifiedAt()) & 0xFFFF);
}

std::uint32_t TAbTarItem::SystemAttributes() const {
  std::uint32_t mode = mode_ & 07777;
  mode |= IsFolder() ? 0040000 : 0100000;
  return UnixModeToAttributes(mode);
}

std::uint32_t TAbTarItem::UnixMode() const {
  // An entry of unknown type is no regular file: its permission bits alone.
  if (entry_kind_ == TarEntryKind::kUnsupported) return mode_ & kPermissionBits;
  std::uint32_t type = kModeRegular;
  if (IsFolder() || typeflag_ == 'D') {
    type = kModeFolder;
  } else if (typeflag_ == '2') {
    type = kModeSymlink;
  } else if (typeflag_ == '6') {
    type = kModeFifo;
  } else if (typeflag_ == '3') {
    type = kModeCharDevice;
  } else if (typeflag_ == '4') {
    type = kModeBlockDevice;
  }
  return type | (mode_ & kPermissionBits);
}

std::string TAbTarItem::LinkTarget() const { return typeflag_ == '2' ? link_name_ : ""; }

std::optional<UnixTimestamp> TAbTarItem::ModifiedUnixTime() const {
  return UnixTimestamp{mtime_, mtime_nanoseconds_};
}

UnixOwner TAbTarItem::Owner() const { return UnixOwner{uid_, gid_, uname_, gname_}; }

void TAbTarItem::SetReadOnly(bool value) {
  read_only_ = value;
  if (value && entry_kind_ == TarEntryKind::kSupported) entry_kind_ = TarEntryKind::kRestricted;
}

void TAbTarItem::WriteHeaderNumber(int offset, int width, std::int64_t value) {
  WriteNumber(Header().data() + offset, width, value);
  dirty_ = true;
}

void TAbTarItem::SetSize(std::int64_t value) {
  if (!Changeable()) return;
  size_ = value;
  WriteHeaderNumber(kSizeOffset, kSizeWidth, value);
}

void TAbTarItem::SetExternalAttributes(std::uint32_t value) {
  if (!Changeable()) return;
  mode_ = value;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (kinds_[i] == TarBlockKind::kEntryHeader || kinds_[i] == TarBlockKind::kRecordHeader) {
      WriteNumber(blocks_[i].data() + kModeOffset, kShortNumberWidth, value);
    }
  }
  dirty_ = true;
}

void TAbTarItem::SetMtime(std::int64_t value) {
  if (!Changeable()) return;
  mtime_ = value;
  mtime_nanoseconds_ = 0;
  WriteHeaderNumber(kMtimeOffset, kMtimeWidth, value);
}

void TAbTarItem::SetModifiedAt(DateTime value) { SetMtime(DateTimeToUnix(value)); }

void TAbTarItem::SetDosDate(std::uint16_t value) {
  const std::uint16_t time = DosTime();
  SetModifiedAt(DosToDateTime(value, time));
}

void TAbTarItem::SetDosTime(std::uint16_t value) {
  const std::uint16_t date = DosDate();
  SetModifiedAt(DosToDateTime(date, value));
}

void TAbTarItem::SetUid(std::int64_t value) {
  if (!Changeable()) return;
  uid_ = value;
  WriteHeaderNumber(kUidOffset, kShortNumberWidth, value);
}

void TAbTarItem::SetGid(std::int64_t value) {
  if (!Changeable()) return;
  gid_ = value;
  WriteHeaderNumber(kGidOffset, kShortNumberWidth, value);
}

void TAbTarItem::SetDevMajor(std::int64_t value) {
  if (!Changeable()) return;
  dev_major_ = value;
  WriteHeaderNumber(kDevMajorOffset, kShortNumberWidth, value);
}

void TAbTarItem::SetDevMinor(std::int64_t value) {
  if (!Changeable()) return;
  dev_minor_ = value;
  WriteHeaderNumber(kDevMinorOffset, kShortNumberWidth, value);
}

void TAbTarItem::SetUserName(const std::string& value) {
  if (!Changeable()) return;
  uname_ = value.substr(0, kOwnerNameWidth);
  WriteText(Header().data() + kUnameOffset, kOwnerNameWidth, uname_);
  dirty_ = true;
}

void TAbTarItem::SetGroupName(const std::string& value) {
  if (!Changeable()) return;
  gname_ = value.substr(0, kOwnerNameWidth);
  WriteText(Header().data() + kGnameOffset, kOwnerNameWidth, gname_);
  dirty_ = true;
}

void TAbTarItem::SetTypeflag(char value) {
  if (!Changeable()) return;
  typeflag_ = value;
  Header()[kTypeflagOffset] = static_cast<std::uint8_t>(value);
  dirty_ = true;
}

void TAbTarItem::SetMagic(std::string_view value) {
  if (!Changeable()) return;
  magic_ = std::string(value.substr(0, kMagicWidth));
  WriteText(Header().data() + kMagicOffset, kMagicWidth, value);
  dirty_ = true;
}

int TAbTarItem::LongNameRecord(char flag) const {
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (kinds_[i] == TarBlockKind::kRecordHeader && blocks_[i][kTypeflagOffset] == flag) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void TAbTarItem::RemoveLongNameRecord(char flag) {
  const int record = LongNameRecord(flag);
  if (record < 0) return;
  std::size_t end = static_cast<std::size_t>(record) + 1;
  while (end < kinds_.size() && kinds_[end] == TarBlockKind::kRecordData) ++end;
  blocks_.erase(blocks_.begin() + record, blocks_.begin() + static_cast<std::ptrdiff_t>(end));
  kinds_.erase(kinds_.begin() + record, kinds_.begin() + static_cast<std::ptrdiff_t>(end));
}

void TAbTarItem::SetLongNameRecordData(int record, const std::string& name) {
  const std::int64_t size = static_cast<std::int64_t>(name.size()) + 1;
  WriteNumber(blocks_[record].data() + kSizeOffset, kSizeWidth, size);
  // Replace the record's data blocks by as many as the name and its NUL need.
  std::size_t end = static_cast<std::size_t>(record) + 1;
  while (end < kinds_.size() && kinds_[end] == TarBlockKind::kRecordData) ++end;
  blocks_.erase(blocks_.begin() + record + 1, blocks_.begin() + static_cast<std::ptrdiff_t>(end));
  kinds_.erase(kinds_.begin() + record + 1, kinds_.begin() + static_cast<std::ptrdiff_t>(end));
  std::vector<Block> data(static_cast<std::size_t>(BlocksFor(size)), Block{});
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::size_t from = i * kBlockSize;
    std::memcpy(data[i].data(), name.data() + from, std::min(name.size() - from, std::size_t{512}));
  }
  blocks_.insert(blocks_.begin() + record + 1, data.begin(), data.end());
  kinds_.insert(kinds_.begin() + record + 1, data.size(), TarBlockKind::kRecordData);
}

void TAbTarItem::InsertLongNameRecord(const std::string& name, char flag) {
  Block header{};
  WriteText(header.data() + kNameOffset, kNameWidth, kLongLinkName);
  for (int offset : {kModeOffset, kUidOffset, kGidOffset}) {
    std::memcpy(header.data() + offset, "0000000", 8);  // with its NUL
  }
  std::memcpy(header.data() + kMtimeOffset, "00000000000", 12);
  header[kTypeflagOffset] = static_cast<std::uint8_t>(flag);
  std::memcpy(header.data() + kMagicOffset, kGnuMagic.data(), kMagicWidth);
  WriteText(header.data() + kUnameOffset, kOwnerNameWidth, "root");
  WriteText(header.data() + kGnameOffset, kOwnerNameWidth, "root");
  blocks_.insert(blocks_.begin(), header);
  kinds_.insert(kinds_.begin(), TarBlockKind::kRecordHeader);
  SetLongNameRecordData(0, name);
}

void TAbTarItem::SetLinkName(const std::string& value) {
  if (!Changeable()) return;
  if (value.size() <= static_cast<std::size_t>(kLinkNameWidth)) {
    RemoveLongNameRecord('K');
  } else if (const int record = LongNameRecord('K'); record >= 0) {
    SetLongNameRecordData(record, value);
  } else if (format_ == tarOldGnu || format_ == tarGnu) {
    InsertLongNameRecord(value, 'K');
  } else {
    throw EAbTarBadFileName();
  }
  WriteText(Header().data() + kLinkNameOffset, kLinkNameWidth, value.substr(0, kLinkNameWidth));
  link_name_ = value;
  dirty_ = true;
}

void TAbTarItem::SetStoredName(const std::string& value) {
  if (!Changeable()) return;
  const std::string& name = value;  // text in memory is UTF-8, as the header stores it
  Block& header = Header();
  const bool gnu = format_ == tarOldGnu || format_ == tarGnu;
  if (name.size() <= static_cast<std::size_t>(kNameWidth)) {
    if (format_ == tarUstar) WriteText(header.data() + kPrefixOffset, kPrefixWidth, "");
    if (gnu) RemoveLongNameRecord();
    WriteText(Header().data() + kNameOffset, kNameWidth, name);
  } else if (const int record = LongNameRecord(); record >= 0) {
    SetLongNameRecordData(record, name);
    WriteText(Header().data() + kNameOffset, kNameWidth, name.substr(0, kNameWidth));
  } else if (format_ == tarV7) {
    throw EAbTarBadFileName();
  } else if (gnu) {
    InsertLongNameRecord(name);
    WriteText(Header().data() + kNameOffset, kNameWidth, name.substr(0, kNameWidth));
  } else if (format_ == tarUstar) {
    if (name.size() > static_cast<std::size_t>(kPrefixWidth + 1 + kNameWidth)) {
      throw EAbTarBadFileName();
    }
    // The split must leave at most 100 bytes right of the "/" and 155 left of it.
    // (A name of 101 bytes is scanned whole: the window of 102 bytes is wider than it.)
    const std::size_t window = kNameWidth + 2;
    const std::size_t lowest = name.size() > window ? name.size() - window : 0;
    bool split = false;
    for (std::size_t i = name.size(); i-- > lowest;) {
      if (name[i] != '/') continue;
      if (name.size() - i - 1 > static_cast<std::size_t>(kNameWidth)) throw EAbTarBadFileName();
      if (i <= static_cast<std::size_t>(kPrefixWidth)) {
        WriteText(Header().data() + kPrefixOffset, kPrefixWidth, name.substr(0, i));
        WriteText(Header().data() + kNameOffset, kNameWidth, name.substr(i + 1));
        split = true;
        break;
      }
    }
    if (!split) throw EAbTarBadFileName();
  } else {
    throw EAbTarBadOp();
  }
  name_ = name;
  SetDiskPath(name);
  dirty_ = true;
}

}  // namespace kovlin
