// Opening a ZIP archive: the end record, the Zip64 record where the end record needs one, and
// the central directory read into items.
//
// Nothing here trusts a count or an offset the archive declares beyond checking it against the
// stream: offsets outside the stream are refused before any seek, items are allocated one by
// one as their records are really read, and a directory that claims more entries than its bytes
// hold ends in the read error of the record that runs out.
#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/utils/percent.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "zip/zip_archive.h"
#include "zip/zip_constants.h"
#include "zip/zip_damage.h"
#include "zip/zip_open.h"

namespace kovlin {
namespace {

// Reads the central directory ahead in large blocks, so that a directory of many small records
// costs a few reads of the file rather than four per entry. It only reads forward.
class ReadAheadStream : public kovlin::Stream {
 public:
  explicit ReadAheadStream(kovlin::Stream& source) : source_(source) {}

  std::int64_t Read(void* buffer, std::int64_t count) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
      if (next_ == buffer_.size() && !Refill()) break;
      const std::int64_t n =
          std::min<std::int64_t>(count - done, static_cast<std::int64_t>(buffer_.size() - next_));
      std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(next_), n, out + done);
      next_ += static_cast<std::size_t>(n);
      done += n;
    }
    return done;
  }
  // Whether the next four bytes are the signature, without reading past them.
  bool NextIs(std::uint32_t signature) {
    if (buffer_.size() - next_ < 4) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(next_));
      next_ = 0;
      const std::size_t kept = buffer_.size();
      buffer_.resize(kept + kBlock);
      const std::int64_t got =
          source_.Read(buffer_.data() + kept, static_cast<std::int64_t>(kBlock));
      buffer_.resize(kept + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
      consumed_ += static_cast<std::int64_t>(buffer_.size() - kept);
      if (buffer_.size() < 4) return false;
    }
    return LittleEndianReader(std::span<const std::uint8_t>(buffer_.data() + next_, 4)).U32() ==
           signature;
  }
  std::int64_t Write(const void*, std::int64_t) override {
    throw StreamError("Stream write error");
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    if (offset != 0 || origin != soCurrent) throw StreamError("Stream seek error");
    return consumed_ + static_cast<std::int64_t>(next_) - static_cast<std::int64_t>(buffer_.size());
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  bool Refill() {
    buffer_.resize(kBlock);
    const std::int64_t got = source_.Read(buffer_.data(), static_cast<std::int64_t>(kBlock));
    buffer_.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    next_ = 0;
    consumed_ += static_cast<std::int64_t>(buffer_.size());
    return !buffer_.empty();
  }

  kovlin::Stream& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t next_ = 0;
  std::int64_t consumed_ = 0;
};

std::string At(std::int64_t position) { return " at byte " + std::to_string(position); }

// A position the archive declares, checked against the stream before anything seeks there: a
// 64-bit value beyond the signed range or past the end names no place in this archive.
std::int64_t DeclaredPosition(std::uint64_t value, std::int64_t stream_size, const char* what) {
  if (value > static_cast<std::uint64_t>(stream_size)) {
    throw EAbZipInvalid(std::string(what) + " is placed at byte " + std::to_string(value) +
                        ", past the end of the " + std::to_string(stream_size) + "-byte file");
  }
  return static_cast<std::int64_t>(value);
}

// Whether the count of records found agrees with the count the end records declare. A writer
// that kept no Zip64 record for more than 65,535 entries leaves the count's low 16 bits in the
// end record (70,000 shows as 4,464): more records than that, by a multiple of 65,536, are that
// count, as other readers take it. Fewer records are never a wrapped count: some are missing.
bool CountAgrees(std::uint64_t found, std::uint64_t declared) {
  if (found == declared) return true;
  return found > declared && declared <= kZip16Escape && (found - declared) % 65536 == 0;
}

// The locator stands right before the end record, though some writers leave bytes between them:
// the nearest locator signature below the end record is taken. The search reads backwards in
// blocks, so an archive without a locator costs a pass over the stream, not a read per byte,
// and it ends at the start of the stream.
std::optional<Zip64EndOfCentralDirLocator> FindZip64Locator(kovlin::Stream& stream,
                                                            std::int64_t end_record_position,
                                                            std::int64_t& locator_position) {
  constexpr std::int64_t kBlock = 64 * 1024;
  constexpr std::int64_t kLength = kZip64EndOfCentralDirLocatorLength;
  std::vector<std::uint8_t> block;
  // One past the highest place a locator may start at.
  std::int64_t limit = end_record_position - kLength + 1;
  while (limit > 0) {
    const std::int64_t start = std::max<std::int64_t>(0, limit - kBlock);
    const std::int64_t length = limit - start + kLength - 1;  // places start..limit-1, whole
    block.resize(static_cast<std::size_t>(length));
    stream.Seek(start, soBeginning);
    stream.ReadBuffer(block.data(), length);
    for (std::int64_t i = limit - start - 1; i >= 0; --i) {
      auto locator = Zip64EndOfCentralDirLocator::Parse(
          std::span<const std::uint8_t>(block.data() + i, static_cast<std::size_t>(kLength)));
      if (locator) {
        locator_position = start + i;
        return locator;
      }
    }
    limit = start;
  }
  return std::nullopt;
}

// Whether the four bytes at the position are the signature.
bool SignatureAt(kovlin::Stream& stream, std::int64_t position, std::uint32_t signature) {
  std::array<std::uint8_t, 4> bytes{};
  if (position < 0 || stream.Seek(position, soBeginning) != position ||
      stream.Read(bytes.data(), 4) != 4) {
    return false;
  }
  return LittleEndianReader(std::span<const std::uint8_t>(bytes.data(), 4)).U32() == signature;
}

// Where the central directory starts. Data put in front of an archive without its offsets being
// moved (a script stub joined with cat) leaves every offset short by the data's length: the
// directory then ends right where the end records begin (directory_end) instead, and the
// difference is the length of that data, as other readers take it.
//
// A writer that streamed its output and could not tell the offset leaves the escape there
// without a Zip64 record (Info-ZIP's zip -fz writing to a pipe): the directory then also ends
// where the end records begin.
std::int64_t DirectoryPosition(kovlin::Stream& stream, const TAbZipDirectoryFileFooter& end_record,
                               std::int64_t directory_end) {
  const std::uint64_t declared_value = end_record.DirectoryOffset();
  const bool declared_inside = declared_value <= static_cast<std::uint64_t>(stream.Size());
  const auto declared =
      static_cast<std::int64_t>(std::min<std::uint64_t>(declared_value, INT64_MAX));
  if (declared_inside && (end_record.TotalEntries() == 0 ||
                          SignatureAt(stream, declared, kCentralFileHeaderSignature))) {
    return declared;
  }
  if (end_record.DirectorySize() <= static_cast<std::uint64_t>(directory_end)) {
    const std::int64_t behind =
        directory_end - static_cast<std::int64_t>(end_record.DirectorySize());
    if ((!declared_inside || behind > declared) &&
        SignatureAt(stream, behind, kCentralFileHeaderSignature)) {
      return behind;
    }
  }
  return DeclaredPosition(declared_value, stream.Size(), "the central directory");
}

// Entries never share bytes, with each other or with the central directory. An archive whose
// central records point into one long stream, or whose local headers stand inside another
// entry's data, expands a few kilobytes into terabytes; it is refused as invalid when opened.
//
// Every check here comes from the central records alone, with no seek: the entries are sorted
// by (disk, offset), and each one's local header start + the fixed header + its name (a local
// name that differs is an invalid header anyway) + its compressed data must not pass the next
// entry's start on the same disk, or the directory's start on the directory's disk. Reading
// every local header for the length of its extra field would cost a seek per entry on each
// opening; instead each item keeps the limit found here, and extraction checks the data's real
// end against it once it has read the local header anyway. Offsets of different disks are not
// comparable, so only neighbours on one disk are compared. Gaps are allowed: stubs, padding,
// data descriptors and bytes of unknown purpose between entries stay readable.
void CheckEntriesApart(TAbArchiveList& items, const TAbZipDirectoryFileFooter& end_record) {
  // Entry indices, not pointers: half the memory, for an archive of millions of entries.
  const auto entry = [&items](std::uint32_t index) -> TAbZipItem& {
    return static_cast<TAbZipItem&>(*items.Items(static_cast<int>(index)));
  };
  std::vector<std::uint32_t> order(static_cast<std::size_t>(items.Count()));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), [&entry](std::uint32_t a, std::uint32_t b) {
    const TAbZipItem& first = entry(a);
    const TAbZipItem& second = entry(b);
    if (first.StartDisk() != second.StartDisk()) return first.StartDisk() < second.StartDisk();
    return first.LocalHeaderOffset() < second.LocalHeaderOffset();
  });
  const auto directory_offset =
      static_cast<std::int64_t>(std::min<std::uint64_t>(end_record.DirectoryOffset(), INT64_MAX));
  for (std::size_t i = 0; i < order.size(); ++i) {
    TAbZipItem& item = entry(order[i]);
    std::int64_t limit = INT64_MAX;
    if (i + 1 < order.size() && entry(order[i + 1]).StartDisk() == item.StartDisk()) {
      limit = entry(order[i + 1]).LocalHeaderOffset();
    } else if (item.StartDisk() == end_record.StartDiskNumber()) {
      limit = directory_offset;
    }
    // Offsets and sizes are at most 2^63 - 1 each (the item refuses more), so the sum is
    // taken in unsigned arithmetic and cannot wrap.
    const std::uint64_t end = static_cast<std::uint64_t>(item.LocalHeaderOffset()) +
                              static_cast<std::uint64_t>(kLocalFileHeaderLength) +
                              item.RawName().size() + static_cast<std::uint64_t>(item.PackedSize());
    if (end > static_cast<std::uint64_t>(limit)) {
      throw EAbZipInvalid("the entry \"" + item.StoredName() + "\"" + At(item.LocalHeaderOffset()) +
                          " runs into the next record" + At(limit));
    }
    item.SetExtentLimit(limit);
  }
}

}  // namespace

void TAbZipArchive::ReadDirectory() {
  entry_plan_.reset();  // it names the items about to be replaced
  const std::int64_t size = Stream()->Size();
  if (size == 0) return;  // a new archive: no items

  std::array<std::uint8_t, 4> first{};
  Stream()->Seek(0, soBeginning);
  const std::int64_t got = Stream()->Read(first.data(), static_cast<std::int64_t>(first.size()));
  is_executable_ = StartsWithExecutable(first.data(), got);

  // The first or a middle disk of a spanned set has no end record: the person is asked for the
  // last disk, which replaces the archive's stream.
  std::int64_t end_record_position = FindEndOfCentralDirectory(*Stream());
  if (end_record_position < 0 && got == 4) {
    end_record_position = LocateEndRecordOnLastDisk(
        LittleEndianReader(std::span<const std::uint8_t>(first.data(), first.size())).U32());
  }
  if (end_record_position < 0) FailWithoutEndRecord();
  kovlin::Stream& stream = *Stream();
  end_record_.LoadFromStream(stream);
  // A field at its largest value may be the Zip64 escape or the real value (65,535 entries):
  // only a locator before the end record makes it the escape.
  std::optional<Zip64EndOfCentralDirLocator> locator;
  if (end_record_.NeedsZip64()) locator = ReadZip64EndRecord(end_record_position);
  // Disk numbers are the exception: no set has 65,535 volumes, so an escaped one without its
  // Zip64 record is a record lost, not a value.
  if (!locator &&
      (end_record_.DiskNumber() == kZip16Escape || end_record_.StartDiskNumber() == kZip16Escape)) {
    throw EAbZipInvalid("the end record at byte " + std::to_string(end_record_position) +
                        " leaves its disk numbers to a Zip64 end record, but no Zip64 locator "
                        "precedes it");
  }

  is_spanned_ = end_record_.DiskNumber() > 0;
  if (is_spanned_) {
    if (!OwnsStream()) throw EAbZipBadSpanStream();
    OpenSpanSet(locator);
  } else {
    const std::int64_t directory_end =
        locator ? static_cast<std::int64_t>(locator->zip64_record_offset) : end_record_position;
    stream.Seek(DirectoryPosition(stream, end_record_, directory_end), soBeginning);
  }
  ReadCentralDirectory();
}

void TAbZipArchive::FailWithoutEndRecord() {
  SetStatus(statInvalid);
  kovlin::Stream& stream = *Stream();
  if (StartsWithLocalHeader(stream)) throw EAbZipInvalid(DescribeMissingEndRecord(stream));
  throw EAbZipInvalid();
}

std::optional<Zip64EndOfCentralDirLocator> TAbZipArchive::ReadZip64EndRecord(
    std::int64_t end_record_position) {
  kovlin::Stream& stream = *Stream();
  std::int64_t locator_position = 0;
  auto locator = FindZip64Locator(stream, end_record_position, locator_position);
  if (!locator) return std::nullopt;
  // A set keeps its Zip64 record on the locator's disk, which the span reader reaches.
  if (locator->total_disks > 1) {
    end_record_.SetDiskNumber(locator->total_disks - 1);
    return locator;
  }
  // With data in front whose length the offsets do not count, the record stands right before
  // its locator instead; the answer holds where it was found.
  std::int64_t record =
      static_cast<std::int64_t>(std::min<std::uint64_t>(locator->zip64_record_offset, INT64_MAX));
  const std::int64_t before_locator = locator_position - kZip64EndOfCentralDirLength;
  if (!SignatureAt(stream, record, kZip64EndOfCentralDirSignature) && before_locator > record &&
      SignatureAt(stream, before_locator, kZip64EndOfCentralDirSignature)) {
    record = before_locator;
  }
  // The search passes over any bytes between the locator and the end record; a signature found
  // away from its place that leads to no Zip64 record is part of some entry's data (an archive
  // stored in this one), and the end record holds its values itself (65,535 entries).
  const bool in_place =
      locator_position == end_record_position - kZip64EndOfCentralDirLocatorLength;
  if (!in_place && !SignatureAt(stream, record, kZip64EndOfCentralDirSignature)) {
    return std::nullopt;
  }
  end_record_.SetDiskNumber(locator->total_disks - 1);
  record = DeclaredPosition(
      static_cast<std::uint64_t>(record), stream.Size(),
      ("the Zip64 end record named by the locator" + At(locator_position)).c_str());
  stream.Seek(record, soBeginning);
  try {
    end_record_.LoadZip64Record(stream);
  } catch (const EAbZipInvalid&) {
    throw EAbZipInvalid("no Zip64 end record" + At(record) + ", where the locator" +
                        At(locator_position) + " places it");
  } catch (const StreamError&) {
    throw EAbZipInvalid("the Zip64 end record" + At(record) + " is cut short");
  }
  locator->zip64_record_offset = static_cast<std::uint64_t>(record);
  return locator;
}

void TAbZipArchive::ReadCentralDirectory() {
  // Data in front that the offsets do not count (see DirectoryPosition) moves the directory and
  // every entry by its length; from here on the offsets are where the records stand.
  const std::int64_t directory_start = Stream()->Position();
  // An offset past the end of the file was no offset (see DirectoryPosition): the one found
  // stands in for it, and the entries' offsets are as they were written.
  const bool declared_inside =
      is_spanned_ || end_record_.DirectoryOffset() <= static_cast<std::uint64_t>(Stream()->Size());
  const std::int64_t uncounted =
      !declared_inside || is_spanned_
          ? 0
          : directory_start - static_cast<std::int64_t>(end_record_.DirectoryOffset());
  if (uncounted > 0 || !declared_inside) {
    end_record_.SetDirectoryOffset(static_cast<std::uint64_t>(directory_start));
  }
  ReadAheadStream directory(*Stream());
  stub_size_ = kZip32Escape;
  const std::uint64_t total = end_record_.TotalEntries();
  // Where the directory's declared size ends it. A spanned set's reader cannot tell its size
  // (positions count per volume); there the end records' signature alone ends the directory.
  std::int64_t directory_end = INT64_MAX;
  if (!is_spanned_) {
    const std::int64_t bytes_left = std::max<std::int64_t>(0, Stream()->Size() - directory_start);
    directory_end =
        directory_start + static_cast<std::int64_t>(std::min(
                              end_record_.DirectorySize(), static_cast<std::uint64_t>(bytes_left)));
    // Room for every entry at once, but never for more records than the directory's bytes can
    // hold: the declared count and size alone are not trusted with memory.
    const std::uint64_t records_room =
        static_cast<std::uint64_t>(directory_end - directory_start) / kCentralFileHeaderLength;
    ItemList().Reserve(static_cast<std::size_t>(std::min(total, records_room)));
  }
  const std::int64_t total_for_percent =
      static_cast<std::int64_t>(std::min<std::uint64_t>(total, INT64_MAX));
  // The records that are there count, not the number declared: a count that wrapped at 65,536
  // would leave the rest unread.
  std::int64_t at = directory_start;
  while (at < directory_end && directory.NextIs(kCentralFileHeaderSignature)) {
    if (ItemList().Count() == INT_MAX) throw EAbZipInvalid("more than 2,147,483,647 entries");
    ReadCentralRecord(directory, at, uncounted);
    at = directory_start + directory.Position();
    bool abort = false;
    ReportArchiveProgress(
        PercentOf(total_for_percent, std::min<std::int64_t>(ItemList().Count(), total_for_percent)),
        abort);
    if (abort) {
      SetStatus(statInvalid);
      throw EAbUserAbort();
    }
  }
  const auto found = static_cast<std::uint64_t>(ItemList().Count());
  if (!CountAgrees(found, total)) {
    throw EAbZipInvalid("the central directory" + At(directory_start) + " holds " +
                        std::to_string(found) + " records where the end record counts " +
                        std::to_string(total) + "; reading stopped" + At(at));
  }
  CheckEntriesApart(ItemList(), end_record_);
  bool ignored = false;
  ReportArchiveProgress(100, ignored);
  SetIsDirty(false);
}

void TAbZipArchive::ReadCentralRecord(kovlin::Stream& directory, std::int64_t at,
                                      std::int64_t uncounted) {
  auto item = std::make_unique<TAbZipItem>();
  try {
    item->LoadFromStream(directory, &ItemList().Arena());
  } catch (const EAbZipInvalid& failure) {
    throw EAbZipInvalid("the central record" + At(at) + " is cut short or damaged (" +
                        failure.what() + ")");
  } catch (const StreamError&) {
    throw EAbZipInvalid("the central record" + At(at) + " is cut short");
  }
  item->SetAction(actNone);
  if (uncounted > 0) {
    if (item->LocalHeaderOffset() > INT64_MAX - uncounted) {
      throw EAbZipInvalid("the central record" + At(at) + " names no place in the file");
    }
    item->SetLocalHeaderOffset(item->LocalHeaderOffset() + uncounted);
  }
  TAbZipItem& added = *item;
  ItemList().Add(std::move(item));
  // Whatever stands before the first entry (an executable, a script) is kept on a save.
  if (added.StartDisk() == 0 && added.LocalHeaderOffset() < static_cast<std::int64_t>(stub_size_)) {
    stub_size_ = static_cast<std::uint32_t>(added.LocalHeaderOffset());
  }
}

}  // namespace kovlin
