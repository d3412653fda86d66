/*
 * Keeps the browser's ZIP settings (password, encryption, thread count, spanned-disk handlers) in
 * fields and pushes them onto the open archive. Each setter stores its value and, when an archive
 * of the matching kind is open, forwards it at once. InitArchive applies all stored values again,
 * so an archive opened after they were set still receives them. The thread count reaches every
 * archive through ApplyThreads, and ZIP and codec archives through their own SetThreads.
 */
#include "components/zip_browser.h"

#include "archive/thread_count.h"
#include "containers/codec_archive.h"

namespace kovlin {

TAbArchiveItem* TAbCustomZipBrowser::GetItem(int index) const {
  // Checked before the list is touched, so a browser with no archive raises EAbNoArchive rather
  // than dereferencing null.
  if (!archive_) throw EAbNoArchive();
  return archive_->ItemList().Items(index);
}

void TAbCustomZipBrowser::SetComment(const std::string&) {}

void TAbCustomZipBrowser::SetPassword(const std::string& value) {
  password_ = value;
  if (TAbZipArchive* zip = ZipArchive()) zip->SetPassword(value);
}

void TAbCustomZipBrowser::SetEncryption(ZipEncryption value) {
  encryption_ = value;
  if (TAbZipArchive* zip = ZipArchive()) zip->SetEncryption(value);
}

void TAbCustomZipBrowser::SetOnRequestLastDisk(TAbRequestDiskEvent handler) {
  on_request_last_disk_ = std::move(handler);
  if (TAbZipArchive* zip = ZipArchive()) zip->OnRequestLastDisk = on_request_last_disk_;
}

void TAbCustomZipBrowser::SetOnRequestNthDisk(TAbRequestNthDiskEvent handler) {
  on_request_nth_disk_ = std::move(handler);
  if (TAbZipArchive* zip = ZipArchive()) zip->OnRequestNthDisk = on_request_nth_disk_;
}

void TAbCustomZipBrowser::SetThreads(int value) {
  // Negative counts are clamped: -3 is stored as 0, the one-per-core setting.
  threads_ = value < 0 ? 0 : value;
  // Unlike the other settings, this part applies to any archive kind, not just ZIP.
  if (TAbArchive* archive = Archive()) ApplyThreads(*archive);
  if (TAbZipArchive* zip = ZipArchive()) zip->SetThreads(threads_);
  if (auto* codec = dynamic_cast<TAbCodecArchive*>(Archive())) codec->SetThreads(threads_);
}

void TAbCustomZipBrowser::ApplyThreads(TAbArchive& archive) const {
  // One thread means one: extracted files are then finished where they are written.
  archive.SetFinishFilesOnThread(EffectiveThreadCount(threads_) >= 2);
}

void TAbCustomZipBrowser::InitArchive() {
  // The base set-up runs first; the stored values are then applied over the archive it prepared.
  TAbBaseBrowser::InitArchive();
  if (TAbArchive* archive = Archive()) ApplyThreads(*archive);
  if (TAbZipArchive* zip = ZipArchive()) {
    zip->SetPassword(password_);
    zip->SetEncryption(encryption_);
    zip->SetThreads(threads_);
    zip->OnRequestLastDisk = on_request_last_disk_;
    zip->OnRequestNthDisk = on_request_nth_disk_;
  }
  // The xz and zstd encoders work on threads too; their output does not depend on the count.
  if (auto* codec = dynamic_cast<TAbCodecArchive*>(Archive())) codec->SetThreads(threads_);
}

}  // namespace kovlin
