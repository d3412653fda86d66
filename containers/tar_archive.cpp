#include "containers/tar_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "archive/archive_paths.h"
#include "archive/archive_replacement.h"
#include "archive/errors.h"
#include "archive/extract_target_file.h"
#include "archive/utils/file_info.h"
#include "archive/utils/folders.h"
#include "archive/utils/percent.h"
#include "containers/tar_check.h"
#include "containers/tar_read_context.h"
#include "containers/tar_sparse.h"
#include "containers/tar_stream_helper.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/read_ahead_stream.h"
#include "platform/user_names.h"
#include "platform/write_behind_stream.h"
#include "zip/virtual_memory_stream.h"

namespace kovlin {

using namespace tar;

// A tar keeps links as links, as tar programs do: the add search reports them as themselves.
TAbTarArchive::TAbTarArchive(const std::string& file_name, FileMode mode)
    : TAbArchive(file_name, mode) {
  SetStoreLinks(true);
}

TAbTarArchive::TAbTarArchive(kovlin::Stream* stream, const std::string& archive_name)
    : TAbArchive(stream, archive_name) {
  SetStoreLinks(true);
}

TAbTarItem& TAbTarArchive::TarItemAt(int index) const {
  return static_cast<TAbTarItem&>(*ItemList().Items(index));
}

std::string TAbTarArchive::MakeStoredName(const std::string& disk_name) {
  SetStoreOptions(StoreOptions() + soStripDrive);
  std::string name = TAbArchive::MakeStoredName(disk_name);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

void TAbTarArchive::ConfirmProcessItem(TAbArchiveItem* item, TAbProcessType process_type,
                                       bool& confirm) {
  if (process_type == ptExtract && item->IsFolder() &&
      !PlaceableRelativePath(item->StoredName(), true)) {
    confirm = false;
    return;
  }
  TAbArchive::ConfirmProcessItem(item, process_type, confirm);
}

std::unique_ptr<TAbArchiveItem> TAbTarArchive::NewItemForFile(const std::string& file_name) {
  if (read_only_) throw EAbTarBadOp();
  auto item = std::make_unique<TAbTarItem>();
  std::string name = MakeStoredName(file_name);
  if (format_ == tarOldGnu || format_ == tarGnu) {
    item->SetFormat(format_);
    item->SetTypeflag('0');
    item->SetMagic(kGnuMagic);
  } else if (format_ == tarUstar) {
    item->SetFormat(tarUstar);
    item->SetTypeflag('0');
    item->SetMagic(kUstarMagic);
  } else if (format_ == tarV7 && name.size() <= static_cast<std::size_t>(kNameWidth)) {
    item->SetFormat(tarV7);  // a V7 header: no owner names, files of type NUL
  } else if (format_ == tarV7) {
    // Only the GNU long-name record holds such a name: the archive moves to that format.
    format_ = tarOldGnu;
    item->SetFormat(tarOldGnu);
    item->SetTypeflag('0');
    item->SetMagic(kGnuMagic);
    for (int i = 0; i < Count(); ++i) TarItemAt(i).SetFormat(tarOldGnu);
  }
  item->SetStoredName(name);
  item->SetDiskPath(ExpandPath(file_name));
  item->SetAction(actNone);
  return item;
}

void TAbTarArchive::ReadDirectory() {
  DropTestView();
  kovlin::Stream& source = *Stream();
  ItemList().Clear();
  SetReadDamage(nullptr);
  const std::int64_t walk_length = WalkLength();
  source.SetPosition(0);
  // The headers are walked through a read-ahead view: those of small entries come from one read.
  ReadAheadStream stream(source);
  // An archive without entries (a new one, or end blocks only) has no layout of its own to
  // keep: it takes the GNU one, whose headers carry the owners' names as GNU tar writes them.
  format_ = tarOldGnu;
  read_only_ = false;
  // Which entries are hard links is known only once the walk is done: a walk that extracts as
  // it goes notes every file for the links that may follow.
  holds_hard_links_ = extract_while_listing_.has_value();
  bool found_any = false;
  PaxKeys global_keys;
  // Names and owner names go into the list's arena; the header blocks stay in the archive.
  TarReadContext context(ItemList().Arena());
  // Each entry's headers are read and checked once; the walk steps from entry to entry by
  // what they say.
  // The walk ends at the end blocks, or where the stream ends (a short block is no header).
  for (std::int64_t position = 0;;) {
    std::unique_ptr<TAbTarItem> item = TAbTarItem::ToRead();
    try {
      stream.SetPosition(position);
      if (!item->ReadHeaders(stream, global_keys, &context)) break;
    } catch (const std::exception&) {
      // The entries before the damage stand; nothing after it can be trusted.
      SetReadDamage(std::current_exception());
      break;
    }
    // An archive read from disk keeps the layout of its entries (V7, ustar, GNU, pax).
    if (!found_any) format_ = tarUnknown;
    found_any = true;
    item->SetStreamPosition(position);
    item->SetDataPosition(position + item->HeaderCount() * std::int64_t{kBlockSize});
    position = item->DataPosition() + BlocksFor(item->DataSize()) * kBlockSize;
    if (item->ReadOnly()) read_only_ = true;
    // An entry of unknown type is reported, and listed all the same: its extraction then fails
    // as the item's (never an empty file, never silence), and a save keeps it.
    if (item->EntryKind() == TarEntryKind::kUnsupported) {
      bool confirm = true;
      if (OnConfirmProcessItem) OnConfirmProcessItem(this, item.get(), ptFoundUnhandled, confirm);
    }
    format_ = std::max(format_, item->Format());
    item->SetAction(actNone);
    if (read_only_) item->SetReadOnly(true);
    ItemList().Add(std::move(item));
    // The extraction moves the stream the view reads: the view seeks it before every read.
    if (extract_while_listing_) ExtractWhileListing(Count() - 1);
    bool abort = false;
    ReportArchiveProgress(PercentOf(walk_length, std::min(WalkDone(position), walk_length)), abort);
    if (abort) {
      SetStatus(statInvalid);
      throw EAbUserAbort();
    }
  }
  source.SetPosition(0);
  holds_hard_links_ = false;
  for (int i = 0; i < Count(); ++i) {
    holds_hard_links_ = holds_hard_links_ || TarItemAt(i).Typeflag() == '1';
    TarItemAt(i).SetFormat(format_);
    TarItemAt(i).SetReadOnly(read_only_);
  }
  bool ignored = false;
  ReportArchiveProgress(100, ignored);
  SetIsDirty(false);
}

bool TAbTarArchive::HasRestrictedLongName(const TAbTarItem& item) {
  return item.EntryKind() == TarEntryKind::kRestricted &&
         (item.StoredName().size() >= static_cast<std::size_t>(kNameWidth) ||
          item.LinkName().size() >= static_cast<std::size_t>(kNameWidth));
}

TAbTarItem& TAbTarArchive::ExtractableItem(int index) const {
  TAbTarItem& item = TarItemAt(index);  // raises for an index out of bounds
  if (item.EntryKind() == TarEntryKind::kUnsupported) {
    const auto flag = static_cast<unsigned char>(item.Typeflag());
    char shown[8];
    std::snprintf(shown, sizeof shown, flag > 0x20 && flag < 0x7F ? "'%c'" : "0x%02X", flag);
    throw EAbTarException("Unsupported Operation: \"" + item.StoredName() + "\" is an entry of " +
                              "unknown type " + shown + ", which is not extracted",
                          AbTarUnsupportedOperation);
  }
  // A name from a pax record holds a name of any length: only the header's own fields limit an
  // entry of restricted kind.
  if (HasRestrictedLongName(item) && !item.ReadOnly()) throw EAbTarBadOp();
  if (!item.SparseFault().empty()) {
    throw EAbTarInvalid("the sparse file \"" + item.StoredName() +
                        "\" cannot be expanded: " + item.SparseFault());
  }
  return item;
}

void TAbTarArchive::CopyEntryData(TAbTarItem& item, kovlin::Stream& destination) {
  const std::int64_t size = item.DataSize();
  if (size == 0) return;
  Stream()->SetPosition(item.DataPosition());
  destination.CopyFrom(*Stream(), size);
}

void TAbTarArchive::ExtractEntryContent(TAbTarItem& item, kovlin::Stream& destination, bool holes) {
  if (!item.IsSparse()) {
    CopyEntryData(item, destination);
    return;
  }
  ExpandSparse(*Stream(), item.DataPosition() + item.SparseDataOffset(), item.SparseMap(),
               item.UnpackedSize(), destination, holes);
}

void TAbTarArchive::ExtractEntryToStream(int index, kovlin::Stream& stream) {
  ExtractEntryContent(ExtractableItem(index), stream, /*holes=*/false);
}

ReadAheadStream& TAbTarArchive::TestView() {
  if (!test_view_ || test_view_source_ != Stream()) {
    test_view_ = std::make_unique<ReadAheadStream>(*Stream());
    test_view_source_ = Stream();
  }
  return *test_view_;
}

void TAbTarArchive::TestEntry(int index) {
  TAbTarItem& item = TarItemAt(index);
  ReadAheadStream& view = TestView();
  view.SetPosition(item.StreamPosition());
  if (!CheckEntryHeaders(item, view)) throw EAbTarInvalid();
  CheckEntryIsWhole(item, view.Size());  // the view asks the stream once
  // A test passes only what an extraction would.
  CheckEntryExtracts(index);
}

bool TAbTarArchive::CheckEntryHeaders(const TAbTarItem& item, kovlin::Stream& view) {
  // An entry of one header block (most are) is that block's checksum, read again from the
  // archive; what the block says was taken in when the directory was read. Entries that
  // begin with records (long names, pax) are read again as a whole.
  if (item.HeaderCount() != 1) return TarHeadersPass(view);
  Block block;
  return view.Read(block.data(), kBlockSize) == kBlockSize && ChecksumPasses(block) &&
         item.EntryKind() != TarEntryKind::kUnsupported;
}

void TAbTarArchive::CheckEntryIsWhole(const TAbTarItem& item, std::int64_t content_size) {
  if (!item.SparseFault().empty()) {
    throw EAbTarInvalid("the sparse map cannot be expanded: " + item.SparseFault());
  }
  // A header that passes is no proof that its data is all there.
  const std::int64_t data_end = item.DataPosition() + item.DataSize();
  if (data_end > content_size) {
    throw EAbTarInvalid("the data of the entry at byte " + std::to_string(item.StreamPosition()) +
                        " ends at byte " + std::to_string(data_end) + ", the archive at byte " +
                        std::to_string(content_size));
  }
}

void TAbTarArchive::WriteFromDisk(
    TAbTarItem& item, kovlin::Stream& output,
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>& written_files) {
  const std::string path = DiskPathFromBase(BaseDirectory(), item.DiskPath());
  // The entry itself, not what a link points to: a link is stored as a link.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw EAbFileNotFound();
  // The file on disk is written whole, whatever the entry it renews was.
  item.DropSparse();
  item.SetExternalAttributes(info.st_mode & 07777);
  item.SetMtime(info.st_mtime);  // before 1970 too (base-256)
  item.SetUid(info.st_uid);
  item.SetGid(info.st_gid);
  // V7 headers have no owner names: those bytes are no field there.
  if (item.Format() != tarV7 && item.Format() != tarUnknown) {
    item.SetUserName(UserNameOf(info.st_uid));
    item.SetGroupName(GroupNameOf(info.st_gid));
  }
  item.SetSize(0);
  item.SetLinkName("");  // what a renewed link pointed to goes
  const auto identity = std::make_pair(static_cast<std::uint64_t>(info.st_dev),
                                       static_cast<std::uint64_t>(info.st_ino));
  if (S_ISDIR(info.st_mode)) {
    item.SetTypeflag('5');
  } else if (S_ISLNK(info.st_mode)) {
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) throw EAbFileNotFound();
    target.resize(static_cast<std::size_t>(length));
    if (target.size() > static_cast<std::size_t>(kLinkNameWidth) &&
        (item.Format() == tarV7 || item.Format() == tarUnknown)) {
      // Only the GNU long-link record holds such a target: this entry takes that layout.
      item.SetFormat(tarOldGnu);
      item.SetMagic(kGnuMagic);
    }
    item.SetTypeflag('2');
    item.SetLinkName(target);
  } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    item.SetTypeflag(S_ISFIFO(info.st_mode) ? '6' : S_ISCHR(info.st_mode) ? '3' : '4');
    item.SetDevMajor(S_ISFIFO(info.st_mode) ? 0 : major(info.st_rdev));
    item.SetDevMinor(S_ISFIFO(info.st_mode) ? 0 : minor(info.st_rdev));
  } else if (const auto first = written_files.find(identity);
             S_ISREG(info.st_mode) && info.st_nlink > 1 && first != written_files.end()) {
    // A second name of a file this save wrote: a hard link to the first.
    item.SetTypeflag('1');
    item.SetLinkName(first->second);
  } else {
    FileStream source(path, FileMode::kOpenRead);
    const std::int64_t size = source.Size();
    item.SetTypeflag(item.Format() == tarV7 ? '\0' : '0');
    item.SetSize(size);
    item.WriteHeaders(output);
    if (size > 0) output.CopyFrom(source, size);
    WriteTarPadding(output, size);
    if (info.st_nlink > 1) written_files.emplace(identity, item.StoredName());
    return;
  }
  item.WriteHeaders(output);
}

void TAbTarArchive::WriteFromInStream(TAbTarItem& item, kovlin::Stream& output) {
  kovlin::Stream* input = InStream();
  if (input == nullptr) throw EAbTarBadOp();
  const std::int64_t size = input->Size();
  item.DropSparse();
  item.SetSize(size);
  item.WriteHeaders(output);
  input->SetPosition(0);
  if (size > 0) output.CopyFrom(*input, size);
  WriteTarPadding(output, size);
}

std::vector<std::int64_t> TAbTarArchive::WriteEntries(kovlin::Stream& target) {
  // Headers, data and padding of small entries go out together, not one system call each.
  WriteBehindStream output(target);
  // The new positions count only once the whole archive is written.
  std::vector<std::int64_t> positions(static_cast<std::size_t>(Count()), -1);
  // The files with several names written so far, by identity: their other names become links.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> written_files;
  for (int i = 0; i < Count(); ++i) {
    TAbTarItem& item = TarItemAt(i);
    SetCurrentItem(&item);
    const std::int64_t start = output.Position();
    switch (item.Action()) {
      case actNone:
      case actMove:
        positions[i] = start;
        if (item.HeaderBlocksInMemory() || item.Dirty()) {
          item.LoadHeaderBlocks(*Stream());
          item.WriteHeaders(output);
          CopyEntryData(item, output);
        } else {
          // Unchanged: its headers and data as they stand in the archive, in one copy.
          Stream()->SetPosition(item.StreamPosition());
          const std::int64_t size = item.DataPosition() - item.StreamPosition() + item.DataSize();
          output.CopyFrom(*Stream(), size);
        }
        WriteTarPadding(output, item.DataSize());
        break;
      case actAdd:
      case actFreshen:
      case actReplace:
      case actStreamAdd:
        try {
          positions[i] = start;
          // A renewed entry keeps the header blocks it had (long-name records, fields that
          // nothing sets) with the new fields in them.
          item.LoadHeaderBlocks(*Stream());
          if (item.Action() == actStreamAdd) {
            WriteFromInStream(item, output);
          } else {
            WriteFromDisk(item, output, written_files);
          }
        } catch (const std::exception&) {
          // The entry is left out whole: the output goes back to where it began.
          output.SetSize(start);
          output.SetPosition(start);
          positions[i] = -1;
          item.SetAction(actDelete);
          ReportItemFailure(&item, ptAdd, ecFileOpenError, 0);
        }
        break;
      case actDelete:
      case actFailed:
        break;
    }
  }
  SetCurrentItem(nullptr);
  // Always the end blocks: an archive whose entries were all deleted is still an archive
  // that readers accept, not an empty file.
  TAbTarStreamHelper helper(&output);
  helper.WriteTrailer();
  output.Flush();
  return positions;
}

void TAbTarArchive::WriteTarContent(const std::function<void(kovlin::Stream&)>& write_entries) {
  WriteArchiveContent(*this, write_entries, NewVirtualMemoryStream);
}

void TAbTarArchive::WriteArchive() {
  // An existing archive that nothing changed stays untouched (the base saves an archive
  // without items even then).
  if (Count() == 0 && !IsDirty() && Stream()->Size() > 0) return;
  // What follows a damaged header would be lost.
  RaiseReadDamage();
  if (read_only_) throw EAbTarBadOp();
  DropTestView();
  std::vector<std::int64_t> positions;
  WriteTarContent([this, &positions](kovlin::Stream& output) { positions = WriteEntries(output); });
  // Where a save that fails leaves the old content, the entries keep their old places.
  for (int i = 0; i < Count(); ++i) {
    if (positions[i] < 0) continue;
    TAbTarItem& item = TarItemAt(i);
    item.SetStreamPosition(positions[i]);
    item.SetDataPosition(positions[i] + item.HeaderCount() * std::int64_t{kBlockSize});
    // The blocks written stand in the new content now.
    item.DropHeaderBlocks();
  }
  for (int i = Count() - 1; i >= 0; --i) {
    TAbArchiveItem* item = ItemList()[i];
    if (item->Action() == actDelete) {
      ItemList().Delete(i);
    } else if (item->Action() != actFailed) {
      item->SetAction(actNone);
    }
  }
  SetIsDirty(false);
  bool ignored = false;
  ReportSaveProgress(100, ignored);
  ReportArchiveProgress(100, ignored);
}

}  // namespace kovlin
