// The unzipper: opens an existing archive and extracts its items.
#pragma once

#include <cstdint>
#include <string>

#include "components/zip_browser.h"

namespace kovlin {

class TAbCustomUnZipper : public TAbCustomZipBrowser {
 public:
  TAbCustomUnZipper() = default;

  // The file must exist (EAbFileNotFound) and hold at least one byte (EAbBadStream); it opens
  // read-only as the kind its extension and content show (EAbUnhandledType for a kind the
  // engine does not read, and no archive is open then). An open archive is closed first; a
  // failure to save it is ignored.
  void SetFileName(const std::string& value) override;

  // The archive's ExtractFiles; EAbNoArchive without an archive.
  void ExtractFiles(const std::string& mask);
  // SetFileName, then ExtractFiles, in one reading where the archive allows: a compressed tar
  // extracts each entry as its walk lists it, decoding its content once instead of twice.
  void OpenAndExtract(const std::string& file_name, const std::string& mask);

  TAbExtractOptions ExtractOptions() const { return extract_options_; }
  void SetExtractOptions(TAbExtractOptions value);
  std::uint8_t PasswordRetries() const { return password_retries_; }
  void SetPasswordRetries(std::uint8_t value);

  // Through the name's reference the handler may choose another target.
  TAbConfirmOverwriteEvent OnConfirmOverwrite;
  TAbComponentNeedPasswordEvent OnNeedPassword;

 protected:
  void InitArchive() override;
  virtual void DoConfirmOverwrite(std::string& name, bool& confirm);
  virtual void DoNeedPassword(std::string& new_password);
  // Where the extraction routines (extract to a file, to a stream, test) plug into a ZIP
  // archive.
  virtual void InstallExtractionHooks(TAbZipArchive& archive);

 private:
  // SetFileName's opening; without load the archive is adopted without reading its directory.
  void Open(const std::string& value, bool load);

  TAbExtractOptions extract_options_{eoCreateDirs};
  std::uint8_t password_retries_ = 3;
};

class TAbUnZipper : public TAbCustomUnZipper {};

}  // namespace kovlin
