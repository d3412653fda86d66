// The browser's ZIP layer: the password and the disk requests of spanned sets, which it hands
// to a ZIP archive, and access to the open archive's items.
#pragma once

#include <string>

#include "components/base_browser.h"
#include "zip/zip_archive.h"

namespace kovlin {

class TAbCustomZipBrowser : public TAbBaseBrowser {
 public:
  // The item at the index of the open archive (EAbNoArchive without one; an index out of
  // range raises the list's error).
  TAbArchiveItem* GetItem(int index) const;
  // The open archive when it is a ZIP archive, else null.
  TAbZipArchive* ZipArchive() const { return dynamic_cast<TAbZipArchive*>(archive_.get()); }

  // A browser does nothing with it; the zipper sets the ZIP archive's comment.
  virtual void SetComment(const std::string& text);

  const std::string& Password() const { return password_; }
  // Also set on an open ZIP archive.
  void SetPassword(const std::string& value);

  // How new entries of a ZIP archive are encrypted when there is a password; the traditional
  // cipher unless set otherwise. Also set on an open ZIP archive.
  ZipEncryption Encryption() const { return encryption_; }
  void SetEncryption(ZipEncryption value);

  // The threads that compress new entries when a ZIP archive is saved, and that decode its
  // entries when it is extracted or tested; 0 (the default) means one per core. Archives and
  // extracted files are the same byte for byte whatever the number. Also set on an open ZIP
  // archive.
  int Threads() const { return threads_; }
  void SetThreads(int value);

  // Handed to an open ZIP archive as they are.
  const TAbRequestDiskEvent& OnRequestLastDisk() const { return on_request_last_disk_; }
  void SetOnRequestLastDisk(TAbRequestDiskEvent handler);
  const TAbRequestNthDiskEvent& OnRequestNthDisk() const { return on_request_nth_disk_; }
  void SetOnRequestNthDisk(TAbRequestNthDiskEvent handler);

 protected:
  void InitArchive() override;

 private:
  std::string password_;
  ZipEncryption encryption_ = ZipEncryption::kTraditional;
  // The thread setting's share of the archive base (files finished on a second thread).
  void ApplyThreads(TAbArchive& archive) const;
  int threads_ = 0;
  TAbRequestDiskEvent on_request_last_disk_;
  TAbRequestNthDiskEvent on_request_nth_disk_;
};

}  // namespace kovlin
