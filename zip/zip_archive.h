// The ZIP archive: the archive base (archive/archive.h) with the ZIP format's reading
// (zip_archive_read.cpp), writing (zip_archive_write.cpp), its settings for new entries, and the
// hooks through which the components plug in compression and extraction.
//
// Saving a file-based archive never rewrites the file in place: the new archive is written to a
// temporary file beside it, which replaces the old file by a rename once it is complete. Until
// then the old archive stays untouched, whatever fails. The one exception is a new archive
// written as a set of volumes (zip_archive_span.cpp): there is no old content to keep, and the
// volumes are written where they belong.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "zip/aes_field.h"
#include "zip/zip_item.h"
#include "zip/zip_records.h"

namespace kovlin {

enum TAbZipSupportedMethod : std::uint8_t { smStored, smDeflated, smBestMethod };

enum TAbZipDeflationOption : std::uint8_t { doInvalid, doNormal, doMaximum, doFast, doSuperFast };

class TAbZipArchive;
class EntryCompressionPipeline;
class TAbSpanWriteStream;

// The hooks. Compression and extraction live outside the archive (zip/compress_item.h and the
// extraction routines), so the archive itself can be read and written without either.
using TAbZipExtractHelper =
    std::function<void(TAbZipArchive& archive, TAbZipItem& item, const std::string& file_name)>;
using TAbZipExtractToStreamHelper =
    std::function<void(TAbZipArchive& archive, TAbZipItem& item, kovlin::Stream& target)>;
using TAbZipTestHelper = std::function<void(TAbZipArchive& archive, TAbZipItem& item)>;
using TAbZipInsertHelper =
    std::function<void(TAbZipArchive& archive, TAbZipItem& item, kovlin::Stream& output)>;
// The input is the archive's InStream, null when none was given.
using TAbZipInsertFromStreamHelper = std::function<void(
    TAbZipArchive& archive, TAbZipItem& item, kovlin::Stream& output, kovlin::Stream* input)>;

// Work the extraction side prepares for a planned walk over entries (decoding ahead on other
// threads). Destroying it ends that work and waits for it; nothing of it outlives the plan.
class TAbZipEntryPlan {
 public:
  virtual ~TAbZipEntryPlan() = default;
};
// Null when preparing ahead does not pay for these entries.
using TAbZipPlanHelper = std::function<std::unique_ptr<TAbZipEntryPlan>(
    TAbZipArchive& archive, const std::vector<int>& indices, TAbPlannedWork work)>;

using TAbNeedPasswordEvent = std::function<void(TAbArchive* sender, std::string& new_password)>;
using TAbRequestDiskEvent = std::function<void(TAbArchive* sender, bool& abort)>;
using TAbRequestNthDiskEvent =
    std::function<void(TAbArchive* sender, std::uint8_t disk_number, bool& abort)>;

class TAbZipArchive : public TAbArchive {
 public:
  // The base's constructors, then the ZIP defaults: best method, normal deflation,
  // soStripDrive added to the store options, three password retries.
  TAbZipArchive(const std::string& file_name, FileMode mode);
  TAbZipArchive(kovlin::Stream* stream, const std::string& archive_name);
  ~TAbZipArchive() override;

  // --- The format's operations ---

  // A deflated entry with the expanded path as its disk path (see NewZipItemForFile).
  std::unique_ptr<TAbArchiveItem> NewItemForFile(const std::string& file_name) override;
  // Through the hooks; without one EAbZipNoExtraction.
  void ExtractEntryToFile(int index, const std::string& file_name) override;
  void ExtractEntryToStream(int index, kovlin::Stream& stream) override;
  void TestEntry(int index) override;
  // Ends the running plan, then hands the new one to PlanHelper (when set and the list is not
  // empty). Reading the directory again, saving and destroying the archive end a plan too.
  void PlanEntries(const std::vector<int>& indices, TAbPlannedWork work) override;
  // The running plan, null when none.
  TAbZipEntryPlan* EntryPlan() const { return entry_plan_.get(); }
  // Finds the end record (from the end of the stream, a Zip64 record where needed) and reads
  // every central directory entry into an item. An empty stream is a new archive without
  // items. Failures: EAbZipInvalid for data that holds no ZIP directory, a wrong signature, a
  // record cut short, a count of records that differs from the declared one, or entries that
  // overlap each other or the directory (the message names the byte where reading stopped);
  // EAbZipBadSpanStream for a spanned or split set given as a stream; EAbUserAbort when a progress
  // handler, or the person asked for a disk, says stop. The items read before a failure stay in the
  // list. The last volume of a set (its end record names a later disk than the first) is read
  // through a TAbSpanReadStream, which then stays the archive's stream.
  void ReadDirectory() override;
  // Writes the archive with every pending action applied (see zip_archive_write.cpp). A new
  // archive with a spanning threshold, or on a removable medium, becomes a set of volumes
  // (zip_archive_span.cpp). A set that was read or written cannot be saved again.
  void WriteArchive() override;
  // ZipStoredNameFor under the archive's settings; adds soStripDrive to the store options.
  std::string MakeStoredName(const std::string& disk_name) override;
  bool SupportsEmptyFolders() const override { return true; }

  // --- Disk requests of spanned sets ---

  // Each clears abort, then asks its event or, without one, the installed prompter.
  virtual void RequestLastDisk(bool& abort);
  virtual void RequestNthDisk(std::uint8_t disk_number, bool& abort);
  // Also marks the archive as a spanned set.
  virtual void RequestBlankDisk(bool& abort);
  // OnRequestImage with this archive as the sender, when set.
  void RequestImage(int image_number, std::string& image_name, bool& abort);

  // --- Settings ---

  TAbZipSupportedMethod CompressionMethodToUse() const { return compression_method_to_use_; }
  void SetCompressionMethodToUse(TAbZipSupportedMethod value) {
    compression_method_to_use_ = value;
  }
  TAbZipDeflationOption DeflationOption() const { return deflation_option_; }
  void SetDeflationOption(TAbZipDeflationOption value) { deflation_option_ = value; }
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& value) { password_ = value; }
  // The traditional cipher unless set otherwise.
  ZipEncryption Encryption() const { return encryption_; }
  void SetEncryption(ZipEncryption value) { encryption_ = value; }
  std::uint8_t PasswordRetries() const { return password_retries_; }
  void SetPasswordRetries(std::uint8_t value) { password_retries_ = value; }
  // The threads that compress new entries during a save, and that decode entries during a
  // planned extraction or test; 0 (the default) means one per core. The archive written, the
  // files extracted and the events told are the same whatever the number.
  int Threads() const { return threads_; }
  void SetThreads(int value) { threads_ = value < 0 ? 0 : value; }

  // The end of central directory values: loaded by ReadDirectory, rewritten by WriteArchive.
  const TAbZipDirectoryFileFooter& EndRecord() const { return end_record_; }
  // The archive comment's bytes as stored; setting it marks the archive dirty. A comment over
  // 65,535 bytes raises EAbZipFieldTooLong and changes nothing.
  const std::string& ArchiveComment() const { return end_record_.ZipfileComment(); }
  void SetArchiveComment(const std::string& bytes);

  // Whether the file starts with an executable, and how many bytes (of it, of a script, of
  // anything) stand before the first entry (0xFFFFFFFF when no entry on the first disk tells).
  // A save keeps those bytes in front.
  bool IsExecutable() const { return is_executable_; }
  std::uint32_t StubSize() const { return stub_size_; }
  // A spanned or split set: it can be read but never saved.
  bool IsSpanned() const { return is_spanned_; }

  // --- Hooks, installed by the components ---

  TAbZipExtractHelper ExtractHelper;
  TAbZipExtractToStreamHelper ExtractToStreamHelper;
  TAbZipTestHelper TestHelper;
  TAbZipPlanHelper PlanHelper;
  TAbZipInsertHelper InsertHelper;
  TAbZipInsertFromStreamHelper InsertFromStreamHelper;

  // --- Events ---

  TAbNeedPasswordEvent OnNeedPassword;
  TAbRequestDiskEvent OnRequestLastDisk;
  TAbRequestNthDiskEvent OnRequestNthDisk;
  TAbRequestDiskEvent OnRequestBlankDisk;

 private:
  void InitializeZip();
  TAbZipItem& ZipItemAt(int index) const;
  // Compresses a new entry through the matching hook; EAbZipNoInsertion without one.
  void InsertItem(TAbZipItem& item, kovlin::Stream& output);

  // Reading (zip_archive_read.cpp).
  // The locator of the Zip64 record; the record itself is read here unless it lies in a set.
  // Nothing when no locator stands before the end record: its 16- and 32-bit values are then
  // the real ones, though one holds its field's largest value (65,535 entries).
  std::optional<Zip64EndOfCentralDirLocator> ReadZip64EndRecord(std::int64_t end_record_position);
  // Reads central records from the stream's position while they carry their signature, within
  // the directory's declared size; the count they make must match the declared one (modulo
  // 65,536 where a 16-bit field could not hold it).
  void ReadCentralDirectory();
  // Reads one central record at the directory's position into a new item of the list.
  void ReadCentralRecord(kovlin::Stream& directory, std::int64_t at, std::int64_t uncounted);
  // The failure of an archive without usable end records (see zip/zip_damage.h).
  [[noreturn]] void FailWithoutEndRecord();

  // Sets of volumes (zip_archive_span.cpp).
  // The end record's position once the person inserted the last disk of a spanned set; -1
  // when the stream is no first or middle disk of one.
  std::int64_t LocateEndRecordOnLastDisk(std::uint32_t first_bytes);
  // Reads the set from here on through a span read stream, positioned on the directory.
  void OpenSpanSet(const std::optional<Zip64EndOfCentralDirLocator>& locator);
  bool WritesSpanSet();
  void WriteSpanSet();
  void WriteSpanLocalHeader(TAbZipItem& item);
  // Writes a directory record whole on one volume, keeping the end record's disk fields.
  void WriteSpanDirectoryRecord(const std::vector<std::uint8_t>& record, std::uint64_t& on_disk,
                                std::uint64_t counted);
  void WriteSpanEndRecords(std::uint64_t& on_disk);

  // Writing (zip_archive_write.cpp).
  void CheckSavable();
  void WriteEntries(kovlin::Stream& output);
  void QueueCompressions(EntryCompressionPipeline& compressions);
  void WriteEntry(TAbZipItem& item, kovlin::Stream& output, EntryCompressionPipeline& compressions);
  void CopyEntry(TAbZipItem& item, kovlin::Stream& output);
  void CompressEntry(TAbZipItem& item, kovlin::Stream& output,
                     EntryCompressionPipeline& compressions, bool& descriptor_written);
  void RestoreRenewedEntries();
  void WriteCentralDirectory(kovlin::Stream& output);
  void FinishItems();
  void ReportSaveStep(std::uint8_t percent);

  TAbZipSupportedMethod compression_method_to_use_ = smBestMethod;
  TAbZipDeflationOption deflation_option_ = doNormal;
  TAbZipDirectoryFileFooter end_record_;
  bool is_executable_ = false;
  std::string password_;
  ZipEncryption encryption_ = ZipEncryption::kTraditional;
  std::uint8_t password_retries_ = 3;
  int threads_ = 0;
  std::uint32_t stub_size_ = 0;
  bool is_spanned_ = false;
  // The entries the running save gives new content (freshened, replaced), with what they were.
  struct RenewedEntry {
    TAbZipItem* item;
    TAbZipItem::PreviousEntry previous;
  };
  std::vector<RenewedEntry> renewed_entries_;
  // The set being written by the running save; null when the output is one file.
  TAbSpanWriteStream* span_output_ = nullptr;
  // Directory records the running set still has to write.
  std::uint64_t span_records_left_ = 0;
  // Its workers read the items: the destructor ends it first.
  std::unique_ptr<TAbZipEntryPlan> entry_plan_;
};

}  // namespace kovlin
