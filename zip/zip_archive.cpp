/*
 * Implements the ZIP archive's small operations: construction with the ZIP defaults, hand-off of
 * extraction, testing, planning and insertion to the hooks the components install, the disk
 * requests of spanned sets, and the archive comment. Each hook-backed method throws before
 * touching an item when its hook is unset. Each disk request clears abort and then defers to its
 * event, falling back to the installed prompter with an OK/Cancel question.
 */
#include "zip/zip_archive.h"

#include "platform/exceptions.h"
#include "platform/prompts.h"
#include "zip/zip_constants.h"

namespace kovlin {
namespace {

constexpr const char* kDiskPromptCaption = "Insert floppy";

// The disk prompt: OK goes on, anything else aborts.
bool DiskPromptAborted(const std::string& text) {
  // Cancel, closing the prompt or any other answer counts as abort.
  return CurrentPrompter().Ask(kDiskPromptCaption, text, PromptButtons::kOkCancel) !=
         PromptAnswer::kOk;
}

}  // namespace

TAbZipArchive::TAbZipArchive(const std::string& file_name, FileMode mode)
    : TAbArchive(file_name, mode) {
  InitializeZip();
}

TAbZipArchive::TAbZipArchive(kovlin::Stream* stream, const std::string& archive_name)
    : TAbArchive(stream, archive_name) {
  InitializeZip();
}

// Ends the plan's work first, because its workers read the items.
TAbZipArchive::~TAbZipArchive() { entry_plan_.reset(); }

void TAbZipArchive::InitializeZip() {
  SetStoreOptions(StoreOptions() + soStripDrive);
  SetTempDirectory("");
  TAbArchive::SetSpanningThreshold(0);
}

std::unique_ptr<TAbArchiveItem> TAbZipArchive::NewItemForFile(const std::string& file_name) {
  return NewZipItemForFile(file_name, MakeStoredName(file_name));
}

std::string TAbZipArchive::MakeStoredName(const std::string& disk_name) {
  // Adding the option again on every call keeps drives stripped even when a caller removed it from
  // the store options.
  SetStoreOptions(StoreOptions() + soStripDrive);
  return ZipStoredNameFor(disk_name, DOSMode(), BaseDirectory(), StoreOptions());
}

TAbZipItem& TAbZipArchive::ZipItemAt(int index) const {
  // The cast takes for granted that every item in this list is a TAbZipItem.
  return static_cast<TAbZipItem&>(*ItemList().Items(index));
}

void TAbZipArchive::ExtractEntryToFile(int index, const std::string& file_name) {
  if (!ExtractHelper) throw EAbZipNoExtraction();
  ExtractHelper(*this, ZipItemAt(index), file_name);
}

void TAbZipArchive::ExtractEntryToStream(int index, kovlin::Stream& stream) {
  if (!ExtractToStreamHelper) throw EAbZipNoExtraction();
  ExtractToStreamHelper(*this, ZipItemAt(index), stream);
}

void TAbZipArchive::TestEntry(int index) {
  if (!TestHelper) throw EAbZipNoExtraction();
  TestHelper(*this, ZipItemAt(index));
}

void TAbZipArchive::PlanEntries(const std::vector<int>& indices, TAbPlannedWork work) {
  // The old plan ends before a new one starts; an empty list or a missing PlanHelper leaves no
  // plan running.
  entry_plan_.reset();
  if (!indices.empty() && PlanHelper) entry_plan_ = PlanHelper(*this, indices, work);
}

void TAbZipArchive::InsertItem(TAbZipItem& item, kovlin::Stream& output) {
  if (item.Action() == actStreamAdd) {
    if (!InsertFromStreamHelper) throw EAbZipNoInsertion();
    // InStream() may be null here when no input stream was given.
    InsertFromStreamHelper(*this, item, output, InStream());
  } else {
    if (!InsertHelper) throw EAbZipNoInsertion();
    InsertHelper(*this, item, output);
  }
}

void TAbZipArchive::RequestLastDisk(bool& abort) {
  // Cleared first, so an event that leaves abort alone lets the work go on.
  abort = false;
  if (OnRequestLastDisk) {
    OnRequestLastDisk(this, abort);
  } else {
    abort = DiskPromptAborted("Insert the last disk in the spanned disk set");
  }
}

void TAbZipArchive::RequestNthDisk(std::uint8_t disk_number, bool& abort) {
  abort = false;
  if (OnRequestNthDisk) {
    OnRequestNthDisk(this, disk_number, abort);
  } else {
    abort = DiskPromptAborted("Insert disk number " + std::to_string(disk_number) +
                              " of the spanned disk set");
  }
}

void TAbZipArchive::RequestBlankDisk(bool& abort) {
  abort = false;
  is_spanned_ = true;
  if (OnRequestBlankDisk) {
    OnRequestBlankDisk(this, abort);
  } else {
    abort = DiskPromptAborted("Insert a blank floppy disk");
  }
}

void TAbZipArchive::RequestImage(int image_number, std::string& image_name, bool& abort) {
  // Unlike the disk requests, abort is not cleared here and stays as the caller passed it when no
  // event is set.
  if (OnRequestImage) OnRequestImage(this, image_number, image_name, abort);
}

void TAbZipArchive::SetArchiveComment(const std::string& bytes) {
  // Checked before storing, so a comment that is too long leaves the old comment and the dirty
  // flag as they were.
  if (bytes.size() > kMaxVariablePartLength) throw EAbZipFieldTooLong();
  end_record_.SetZipfileComment(bytes);
  SetIsDirty(true);
}

}  // namespace kovlin
