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

TAbTarItem::TAbTarItem() : headers_(std::make_unique<HeaderBlocks>()) {
  headers_->in_memory = true;
  headers_->blocks.push_back(Block{});
  headers_->kinds.push_back(TarBlockKind::kEntryHeader);
  SetAction(actNone);
}

std::unique_ptr<TAbTarItem> TAbTarItem::ToRead() {
  return std::unique_ptr<TAbTarItem>(new TAbTarItem(NoBlocks{}));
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

bool TAbTarItem::ReadHeaders(Stream& stream, PaxKeys& global_keys, TarReadContext* context) {
  const std::int64_t start = stream.Position();
  if (context == nullptr && !headers_) headers_ = std::make_unique<HeaderBlocks>();
  if (headers_) headers_->edits.clear();
  // Read into the walk's scratch blocks, or into the item's own.
  std::vector<Block>& blocks = context != nullptr ? context->blocks : headers_->blocks;
  std::vector<TarBlockKind>& kinds = context != nullptr ? context->kinds : headers_->kinds;
  blocks.clear();
  kinds.clear();
  entry_kind_ = TarEntryKind::kUnsupported;
  {
    // The end of the entries: a zero block, the end of the stream, or zeros up to it (a writer
    // that padded less). Anything else cut short is a header cut short: the archive is
    // damaged there, as tar programs report it. A header without a name whose checksum
    // passes is an entry all the same, which extraction then refuses.
    Block first{};
    const std::int64_t got = stream.Read(first.data(), kBlockSize);
    stream.SetPosition(start);
    if (AllZero(first)) return false;
    if (got < kBlockSize) {
      throw EAbTarInvalid("the header" + At(start) + " is cut short after " + std::to_string(got) +
                          " bytes");
    }
  }
  PaxKeys keys = global_keys;
  std::string long_name, long_link;
  bool has_long_name = false, has_long_link = false;
  long_records_ = 0;
  TAbTarFormat record_format = tarUnknown;
  for (;;) {
    const std::int64_t at = stream.Position();
    Block& block = blocks.emplace_back();
    if (!ReadBlock(stream, block))
      throw EAbTarInvalid("the headers" + At(start) + " are cut short");
    // Nothing of a damaged header is used: not even the size that says where the next one is.
    if (!ChecksumPasses(block)) {
      if (AllZero(block)) throw EAbTarInvalid("the records" + At(start) + " precede no entry");
      throw EAbTarInvalid("the header" + At(at) + " fails its checksum");
    }
    const char flag = static_cast<char>(block[kTypeflagOffset]);
    if (IsRecordFlag(flag)) {
      kinds.push_back(TarBlockKind::kRecordHeader);
      const std::int64_t size = ReadNumber(block.data() + kSizeOffset, kSizeWidth);
      if (size > kMaxRecordSize) {
        throw EAbTarInvalid("the record" + At(at) + " claims " + std::to_string(size) + " bytes");
      }
      const bool ustar_magic = std::memcmp(block.data() + kMagicOffset, "ustar\0", 6) == 0;
      std::string data;
      data.reserve(static_cast<std::size_t>(size));
      for (std::int64_t i = BlocksFor(size); i > 0; --i) {
        // (may move the record header's block: what it said was taken above)
        Block& data_block = blocks.emplace_back();
        if (!ReadBlock(stream, data_block)) {
          throw EAbTarInvalid("the record" + At(at) + " is cut short");
        }
        kinds.push_back(TarBlockKind::kRecordData);
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::int64_t>(kBlockSize, size - static_cast<std::int64_t>(data.size())));
        data.append(reinterpret_cast<const char*>(data_block.data()), take);
      }
      if (flag == 'L' || flag == 'K') {
        record_format = std::max(record_format, tarOldGnu);
        long_records_ |= RecordBit(flag);
        if (flag == 'L' && !has_long_name) long_name = DataText(data), has_long_name = true;
        if (flag == 'K' && !has_long_link) long_link = DataText(data), has_long_link = true;
      } else {
        read_only_ = true;
        if (ustar_magic) record_format = tarPax;
        // A malformed record fails the entry where it stands, as tar programs refuse it.
        const auto check = [at](const std::optional<PaxFault>& fault) {
          if (!fault) return;
          throw EAbTarInvalid(
              "the pax record at byte " +
              std::to_string(at + kBlockSize + static_cast<std::int64_t>(fault->offset)) + " " +
              fault->cause);
        };
        if (flag == 'g') {
          PaxKeys global;
          check(ParsePaxRecords(data, global));
          global_keys.Merge(global);
          keys.Merge(global);
        } else {
          check(ParsePaxRecords(data, keys));
        }
      }
      continue;
    }
    if (IsEntryFlag(flag)) {
      entry_kind_ = read_only_ ? TarEntryKind::kRestricted : TarEntryKind::kSupported;
    } else if (IsRestrictedFlag(flag)) {
      entry_kind_ = TarEntryKind::kRestricted;
    } else {
      // A type this reader does not know: listed, so that its extraction fails where a user
      // sees it, and kept as it is on a save.
      entry_kind_ = TarEntryKind::kUnsupported;
    }
    kinds.push_back(TarBlockKind::kEntryHeader);
    break;
  }
  header_count_ = static_cast<std::int32_t>(blocks.size());
  const std::int64_t data_position = start + header_count_ * std::int64_t{kBlockSize};
  const Block& header = blocks.back();
  sparse_ = false;
  rare_.reset();
  if (header[kTypeflagOffset] == 'S') ReadGnuSparseMap(stream, header, data_position - kBlockSize);

  format_ = std::max(format_, record_format);
  ParseFields(header, keys, long_name, long_link, has_long_name, has_long_link, context);
  if (keys.Sparse() && (typeflag_ == 0 || typeflag_ == '0' || typeflag_ == '7')) {
    ReadPaxSparseMap(stream, keys, data_position);
  }
  stream.SetPosition(start);
  const std::int64_t real_size = sparse_ ? rare_->real_size : 0;
  if (size_ > kMaxEntrySize || real_size > kMaxEntrySize) {
    throw EAbTarInvalid("the entry" + At(start) + " claims " +
                        std::to_string(std::max(size_, real_size)) + " bytes");
  }
  if (sparse_ && rare_->sparse_fault.empty()) {
    const std::int64_t stored = size_ - rare_->sparse_map_bytes;
    rare_->sparse_fault = SparseMapFault(rare_->sparse_map, real_size, stored);
  }
  if (context != nullptr) headers_.reset();
  if (headers_) headers_->in_memory = true;
  dirty_ = false;
  SetAction(actNone);
  return true;
}

TAbTarItem::RareFields& TAbTarItem::Rare() {
  if (!rare_) rare_ = std::make_unique<RareFields>();
  return *rare_;
}

const std::string& TAbTarItem::LinkName() const {
  static const std::string kNone;
  return rare_ ? rare_->link_name : kNone;
}

const tar::SparseMap& TAbTarItem::SparseMap() const {
  static const tar::SparseMap kNone;
  return rare_ ? rare_->sparse_map : kNone;
}

const std::string& TAbTarItem::SparseFault() const {
  static const std::string kNone;
  return rare_ ? rare_->sparse_fault : kNone;
}

void TAbTarItem::LoadHeaderBlocks(Stream& archive) {
  if (HeaderBlocksInMemory()) return;
  if (!headers_) headers_ = std::make_unique<HeaderBlocks>();
  std::vector<Block>& blocks = headers_->blocks;
  std::vector<TarBlockKind>& kinds = headers_->kinds;
  blocks.assign(static_cast<std::size_t>(header_count_), Block{});
  kinds.clear();
  archive.SetPosition(stream_position_);
  for (Block& block : blocks) {
    if (!ReadBlock(archive, block)) {
      throw EAbTarInvalid("the headers" + At(stream_position_) + " are cut short");
    }
  }
  // The blocks were sorted out when the entry was read: records with their data, then the
  // entry header. They must still pass their checksums: an archive changed since is not
  // written on from what it holds now.
  const auto check = [this](const Block& block, std::size_t index) {
    if (!ChecksumPasses(block)) {
      throw EAbTarInvalid("the header" +
                          At(stream_position_ + static_cast<std::int64_t>(index) * kBlockSize) +
                          " fails its checksum");
    }
  };
  for (std::size_t i = 0; i < blocks.size();) {
    const char flag = static_cast<char>(blocks[i][kTypeflagOffset]);
    check(blocks[i], i);
    if (i + 1 == blocks.size() || !IsRecordFlag(flag)) {
      kinds.push_back(TarBlockKind::kEntryHeader);
      ++i;
      continue;
    }
    kinds.push_back(TarBlockKind::kRecordHeader);
    const std::int64_t data_blocks =
        BlocksFor(ReadNumber(blocks[i].data() + kSizeOffset, kSizeWidth));
    ++i;
    for (std::int64_t n = 0; n < data_blocks && i + 1 < blocks.size(); ++n, ++i) {
      kinds.push_back(TarBlockKind::kRecordData);
    }
  }
  headers_->in_memory = true;
  std::vector<std::function<void(TAbTarItem&)>> edits = std::move(headers_->edits);
  headers_->edits.clear();
  for (const auto& edit : edits) edit(*this);
}

void TAbTarItem::DropHeaderBlocks() {
  if (dirty_ || !headers_ || !headers_->edits.empty()) return;
  header_count_ = HeaderCount();
  headers_.reset();
}

void TAbTarItem::EditHeaders(std::function<void(TAbTarItem&)> edit) {
  dirty_ = true;
  if (HeaderBlocksInMemory()) {
    edit(*this);
    return;
  }
  if (!headers_) headers_ = std::make_unique<HeaderBlocks>();
  headers_->edits.push_back(std::move(edit));
}

void TAbTarItem::ReadGnuSparseMap(Stream& stream, const Block& header,
                                  std::int64_t header_position) {
  sparse_ = true;
  RareFields& rare = Rare();
  rare.real_size = ReadNumber(header.data() + kGnuRealSizeOffset, kSparseNumberWidth);
  ReadGnuSparseEntries(header, kGnuSparseOffset, kGnuSparseEntries, rare.sparse_map);
  bool extended = header[kGnuIsExtendedOffset] != 0;
  stream.SetPosition(header_position + kBlockSize);
  while (extended) {
    Block block;
    if (!ReadBlock(stream, block)) {
      throw EAbTarInvalid("the sparse map after the header" + At(header_position) +
                          " is cut short");
    }
    rare.sparse_extension_bytes += kBlockSize;
    ReadGnuSparseEntries(block, 0, kGnuExtensionEntries, rare.sparse_map);
    extended = block[kGnuExtensionIsExtendedOffset] != 0;
  }
}

void TAbTarItem::ReadPaxSparseMap(Stream& stream, const PaxKeys& keys, std::int64_t data_position) {
  sparse_ = true;
  RareFields& rare = Rare();
  rare.real_size = std::max<std::int64_t>(0, *keys.sparse_real_size);
  if (keys.sparse_name) {
    SetStoredNameText(DecodeName(*keys.sparse_name));
  }
  if (keys.sparse_major.value_or(0) != 1) {
    rare.sparse_map = keys.sparse_map;
    if (keys.sparse_map_malformed || !keys.has_sparse_map)
      rare.sparse_fault = "its map is malformed";
    return;
  }
  // The map begins the data: read block by block until it is complete, never past the data.
  stream.SetPosition(data_position);
  SparseMapText map(size_);
  for (std::int64_t read = 0;; read += kBlockSize) {
    if (read >= size_) {
      rare.sparse_fault = "its map does not end inside the data";
      return;
    }
    Block block;
    if (!ReadBlock(stream, block)) {
      rare.sparse_fault = "its map is cut short";
      return;
    }
    const SparseMapText::State state = map.Feed(block);
    if (state == SparseMapText::State::kMalformed) {
      rare.sparse_fault = "its map is malformed";
      return;
    }
    if (state == SparseMapText::State::kDone) {
      rare.sparse_map = map.Map();
      rare.sparse_map_bytes = map.Bytes();
      return;
    }
  }
}

void TAbTarItem::DropSparse() {
  if (!sparse_ || !Changeable()) return;
  if (typeflag_ == 'S') {
    // The old GNU map and real size leave the header; its extension blocks were data.
    EditHeaders([](TAbTarItem& item) {
      std::memset(item.Header().data() + kGnuSparseOffset, 0,
                  kGnuRealSizeOffset + kSparseNumberWidth - kGnuSparseOffset);
    });
    SetTypeflag('0');
  }
  sparse_ = false;
  if (rare_) {
    rare_->sparse_map.clear();
    rare_->real_size = 0;
    rare_->sparse_extension_bytes = rare_->sparse_map_bytes = 0;
    rare_->sparse_fault.clear();
  }
  dirty_ = true;
}

void TAbTarItem::ParseFields(const Block& header, const PaxKeys& keys, const std::string& long_name,
                             const std::string& long_link, bool has_long_name, bool has_long_link,
                             TarReadContext* context) {
  const std::uint8_t* h = header.data();
  std::memcpy(magic_.data(), h + kMagicOffset, kMagicWidth);
  const bool ustar_layout = std::memcmp(h + kMagicOffset, "ustar\0", 6) == 0;
  TAbTarFormat magic_format = tarV7;
  if (Magic() == kGnuMagic) {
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
  if (keys.mtime && keys.mtime_nanoseconds != 0) Rare().mtime_nanoseconds = keys.mtime_nanoseconds;
  typeflag_ = static_cast<char>(h[kTypeflagOffset]);
  const std::string uname = ReadText(h + kUnameOffset, kOwnerNameWidth);
  const std::string gname = ReadText(h + kGnameOffset, kOwnerNameWidth);
  if (context != nullptr) {
    uname_.Refer(context->InternOwner(uname), uname.size());
    gname_.Refer(context->InternOwner(gname), gname.size());
  } else {
    uname_.Assign(uname);
    gname_.Assign(gname);
  }
  // The device fields mean something for devices only; other entries leave them zero.
  const std::int64_t dev_major = ReadNumber(h + kDevMajorOffset, kShortNumberWidth);
  const std::int64_t dev_minor = ReadNumber(h + kDevMinorOffset, kShortNumberWidth);
  if (dev_major != 0 || dev_minor != 0) {
    Rare().dev_major = dev_major;
    Rare().dev_minor = dev_minor;
  }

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
  const std::string decoded = DecodeName(name);
  if (context != nullptr) {
    ReferStoredName(context->Arena().Store(decoded), decoded.size());
  } else {
    SetStoredNameText(decoded);
  }
  if (!link.empty()) Rare().link_name = DecodeName(link);
}

void TAbTarItem::WriteHeaders(Stream& stream) {
  if (read_only_) return;
  std::vector<Block>& blocks = BlocksInMemory();
  const std::vector<TarBlockKind>& kinds = KindsInMemory();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (dirty_ &&
        (kinds[i] == TarBlockKind::kEntryHeader || kinds[i] == TarBlockKind::kRecordHeader)) {
      StampChecksum(blocks[i]);
    }
    stream.WriteBuffer(blocks[i].data(), kBlockSize);
  }
  dirty_ = false;
}

bool TAbTarItem::IsFolder() const {
  if (typeflag_ == '5' || typeflag_ == 'D') return true;
  // Old writers mark a folder only by the "/" that ends its name.
  const std::string_view name = StoredNameView();
  return (typeflag_ == 0 || typeflag_ == '0') && !name.empty() && name.back() == '/' && size_ == 0;
}

std::int64_t TAbTarItem::DataSize() const {
  if (!FlagHasData(typeflag_)) return 0;
  return rare_ ? size_ + rare_->sparse_extension_bytes : size_;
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

std::string TAbTarItem::LinkTarget() const { return typeflag_ == '2' ? LinkName() : ""; }

std::optional<UnixTimestamp> TAbTarItem::ModifiedUnixTime() const {
  return UnixTimestamp{mtime_, rare_ ? rare_->mtime_nanoseconds : 0};
}

UnixOwner TAbTarItem::Owner() const { return UnixOwner{uid_, gid_, uname_.Text(), gname_.Text()}; }

void TAbTarItem::SetReadOnly(bool value) {
  read_only_ = value;
  if (value && entry_kind_ == TarEntryKind::kSupported) entry_kind_ = TarEntryKind::kRestricted;
}

void TAbTarItem::WriteHeaderNumber(int offset, int width, std::int64_t value) {
  EditHeaders([offset, width, value](TAbTarItem& item) {
    WriteNumber(item.Header().data() + offset, width, value);
  });
}

void TAbTarItem::SetSize(std::int64_t value) {
  if (!Changeable()) return;
  size_ = value;
  WriteHeaderNumber(kSizeOffset, kSizeWidth, value);
}

void TAbTarItem::SetExternalAttributes(std::uint32_t value) {
  if (!Changeable()) return;
  mode_ = value;
  EditHeaders([value](TAbTarItem& item) {
    std::vector<Block>& blocks = item.BlocksInMemory();
    const std::vector<TarBlockKind>& kinds = item.KindsInMemory();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (kinds[i] == TarBlockKind::kEntryHeader || kinds[i] == TarBlockKind::kRecordHeader) {
        WriteNumber(blocks[i].data() + kModeOffset, kShortNumberWidth, value);
      }
    }
  });
}

void TAbTarItem::SetMtime(std::int64_t value) {
  if (!Changeable()) return;
  mtime_ = value;
  if (rare_) rare_->mtime_nanoseconds = 0;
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
  if (value != 0 || rare_) Rare().dev_major = value;
  WriteHeaderNumber(kDevMajorOffset, kShortNumberWidth, value);
}

void TAbTarItem::SetDevMinor(std::int64_t value) {
  if (!Changeable()) return;
  if (value != 0 || rare_) Rare().dev_minor = value;
  WriteHeaderNumber(kDevMinorOffset, kShortNumberWidth, value);
}

void TAbTarItem::SetUserName(const std::string& value) {
  if (!Changeable()) return;
  std::string name = value.substr(0, kOwnerNameWidth);
  uname_.Assign(name);
  EditHeaders([name = std::move(name)](TAbTarItem& item) {
    WriteText(item.Header().data() + kUnameOffset, kOwnerNameWidth, name);
  });
}

void TAbTarItem::SetGroupName(const std::string& value) {
  if (!Changeable()) return;
  std::string name = value.substr(0, kOwnerNameWidth);
  gname_.Assign(name);
  EditHeaders([name = std::move(name)](TAbTarItem& item) {
    WriteText(item.Header().data() + kGnameOffset, kOwnerNameWidth, name);
  });
}

void TAbTarItem::SetTypeflag(char value) {
  if (!Changeable()) return;
  typeflag_ = value;
  EditHeaders([value](TAbTarItem& item) {
    item.Header()[kTypeflagOffset] = static_cast<std::uint8_t>(value);
  });
}

void TAbTarItem::SetMagic(std::string_view value) {
  if (!Changeable()) return;
  magic_.fill(0);
  std::memcpy(magic_.data(), value.data(), std::min<std::size_t>(value.size(), kMagicWidth));
  EditHeaders([magic = std::string(value.substr(0, kMagicWidth))](TAbTarItem& item) {
    WriteText(item.Header().data() + kMagicOffset, kMagicWidth, magic);
  });
}

int TAbTarItem::LongNameRecord(char flag) const {
  const std::vector<Block>& blocks = headers_->blocks;
  const std::vector<TarBlockKind>& kinds = headers_->kinds;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (kinds[i] == TarBlockKind::kRecordHeader && blocks[i][kTypeflagOffset] == flag) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void TAbTarItem::RemoveLongNameRecord(char flag) {
  const int record = LongNameRecord(flag);
  if (record < 0) return;
  std::vector<Block>& blocks = BlocksInMemory();
  std::vector<TarBlockKind>& kinds = KindsInMemory();
  std::size_t end = static_cast<std::size_t>(record) + 1;
  while (end < kinds.size() && kinds[end] == TarBlockKind::kRecordData) ++end;
  blocks.erase(blocks.begin() + record, blocks.begin() + static_cast<std::ptrdiff_t>(end));
  kinds.erase(kinds.begin() + record, kinds.begin() + static_cast<std::ptrdiff_t>(end));
}

void TAbTarItem::SetLongNameRecordData(int record, const std::string& name) {
  std::vector<Block>& blocks = BlocksInMemory();
  std::vector<TarBlockKind>& kinds = KindsInMemory();
  const std::int64_t size = static_cast<std::int64_t>(name.size()) + 1;
  WriteNumber(blocks[record].data() + kSizeOffset, kSizeWidth, size);
  // Replace the record's data blocks by as many as the name and its NUL need.
  std::size_t end = static_cast<std::size_t>(record) + 1;
  while (end < kinds.size() && kinds[end] == TarBlockKind::kRecordData) ++end;
  blocks.erase(blocks.begin() + record + 1, blocks.begin() + static_cast<std::ptrdiff_t>(end));
  kinds.erase(kinds.begin() + record + 1, kinds.begin() + static_cast<std::ptrdiff_t>(end));
  std::vector<Block> data(static_cast<std::size_t>(BlocksFor(size)), Block{});
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::size_t from = i * kBlockSize;
    std::memcpy(data[i].data(), name.data() + from, std::min(name.size() - from, std::size_t{512}));
  }
  blocks.insert(blocks.begin() + record + 1, data.begin(), data.end());
  kinds.insert(kinds.begin() + record + 1, data.size(), TarBlockKind::kRecordData);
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
  BlocksInMemory().insert(BlocksInMemory().begin(), header);
  KindsInMemory().insert(KindsInMemory().begin(), TarBlockKind::kRecordHeader);
  SetLongNameRecordData(0, name);
}

void TAbTarItem::SetLinkName(const std::string& value) {
  if (!Changeable()) return;
  // What happens to the 'K' record is decided now, from what the entry holds now; the blocks
  // follow (see EditHeaders).
  enum class Record { kRemove, kUpdate, kInsert } record;
  if (value.size() <= static_cast<std::size_t>(kLinkNameWidth)) {
    record = Record::kRemove;
  } else if (long_records_ & kLongLinkRecord) {
    record = Record::kUpdate;
  } else if (format_ == tarOldGnu || format_ == tarGnu) {
    record = Record::kInsert;
  } else {
    throw EAbTarBadFileName();
  }
  if (record == Record::kRemove) {
    long_records_ &= static_cast<std::uint8_t>(~kLongLinkRecord);
  } else {
    long_records_ |= kLongLinkRecord;
  }
  EditHeaders([record, value](TAbTarItem& item) {
    if (record == Record::kRemove) {
      item.RemoveLongNameRecord('K');
    } else if (const int at = item.LongNameRecord('K'); record == Record::kUpdate && at >= 0) {
      item.SetLongNameRecordData(at, value);
    } else {
      item.InsertLongNameRecord(value, 'K');
    }
    WriteText(item.Header().data() + kLinkNameOffset, kLinkNameWidth,
              value.substr(0, kLinkNameWidth));
  });
  if (!value.empty() || rare_) Rare().link_name = value;
}

void TAbTarItem::SetStoredName(const std::string& value) {
  if (!Changeable()) return;
  const std::string& name = value;  // text in memory is UTF-8, as the header stores it
  // An archive may mix layouts (its format is the richest its entries use): the entry's own
  // header decides where a long name can go. No reader looks at the prefix field of a header
  // without the ustar magic, and the old GNU layout keeps other fields there: a GNU header
  // takes a long-name record, which readers take wherever it stands.
  const bool ustar_header = std::memcmp(magic_.data(), "ustar\0", 6) == 0;
  const bool gnu = format_ == tarOldGnu || format_ == tarGnu || Magic() == kGnuMagic;
  // How the name goes into the headers is decided now, from what the entry holds now; the
  // blocks follow (see EditHeaders).
  std::function<void(TAbTarItem&)> edit;
  if (name.size() <= static_cast<std::size_t>(kNameWidth)) {
    const bool clear_prefix = format_ == tarUstar && ustar_header;
    if (gnu) long_records_ &= static_cast<std::uint8_t>(~kLongNameRecord);
    edit = [name, clear_prefix, gnu](TAbTarItem& item) {
      if (clear_prefix) WriteText(item.Header().data() + kPrefixOffset, kPrefixWidth, "");
      if (gnu) item.RemoveLongNameRecord();
      WriteText(item.Header().data() + kNameOffset, kNameWidth, name);
    };
  } else if (long_records_ & kLongNameRecord) {
    edit = [name](TAbTarItem& item) {
      if (const int record = item.LongNameRecord(); record >= 0) {
        item.SetLongNameRecordData(record, name);
      } else {
        item.InsertLongNameRecord(name);
      }
      WriteText(item.Header().data() + kNameOffset, kNameWidth, name.substr(0, kNameWidth));
    };
  } else if (format_ == tarV7) {
    throw EAbTarBadFileName();
  } else if (gnu) {
    long_records_ |= kLongNameRecord;
    edit = [name](TAbTarItem& item) {
      item.InsertLongNameRecord(name);
      WriteText(item.Header().data() + kNameOffset, kNameWidth, name.substr(0, kNameWidth));
    };
  } else if (format_ == tarUstar) {
    if (name.size() > static_cast<std::size_t>(kPrefixWidth + 1 + kNameWidth)) {
      throw EAbTarBadFileName();
    }
    // The split must leave at most 100 bytes right of the "/" and 155 left of it.
    // (A name of 101 bytes is scanned whole: the window of 102 bytes is wider than it.)
    const std::size_t window = kNameWidth + 2;
    const std::size_t lowest = name.size() > window ? name.size() - window : 0;
    std::size_t split = std::string::npos;
    for (std::size_t i = name.size(); i-- > lowest;) {
      if (name[i] != '/') continue;
      if (name.size() - i - 1 > static_cast<std::size_t>(kNameWidth)) throw EAbTarBadFileName();
      if (i <= static_cast<std::size_t>(kPrefixWidth)) {
        split = i;
        break;
      }
    }
    if (split == std::string::npos) throw EAbTarBadFileName();
    // A V7 header among ustar ones takes the ustar magic, without which no reader looks at the
    // prefix field (its other fields are laid out alike).
    if (!ustar_header) std::memcpy(magic_.data(), kUstarMagic.data(), kMagicWidth);
    edit = [name, split, ustar_header](TAbTarItem& item) {
      if (!ustar_header) {
        std::memcpy(item.Header().data() + kMagicOffset, kUstarMagic.data(), kMagicWidth);
      }
      WriteText(item.Header().data() + kPrefixOffset, kPrefixWidth, name.substr(0, split));
      WriteText(item.Header().data() + kNameOffset, kNameWidth, name.substr(split + 1));
    };
  } else {
    throw EAbTarBadOp();
  }
  EditHeaders(std::move(edit));
  SetStoredNameText(name);
  SetDiskPath(name);
}

}  // namespace kovlin
