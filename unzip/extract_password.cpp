#include "unzip/extract_password.h"

#include <string>

#include "archive/errors.h"

namespace kovlin {
namespace {

// Asks the event for a password and answers whether the user gave up. A non-empty answer
// becomes the archive's password; an empty one means the user gave up. Without an event nothing
// changes and nobody gave up.
bool UserGaveUpOnPassword(TAbZipArchive& archive) {
  if (!archive.OnNeedPassword) return false;
  // The user is asked with every file extracted before in place.
  archive.FinishPendingFiles();
  std::string answer = archive.Password();
  archive.OnNeedPassword(&archive, answer);
  if (answer.empty()) return true;
  archive.SetPassword(answer);
  return false;
}

}  // namespace

void FindEntryPassword(TAbZipArchive& archive,
                       const std::function<bool(std::string_view password)>& accepts) {
  int tries = 0;
  bool gave_up = false;
  if (archive.Password().empty()) {
    gave_up = UserGaveUpOnPassword(archive);
    ++tries;
    if (archive.Password().empty()) throw EAbZipInvalidPassword();
  }
  for (;;) {
    if (gave_up) throw EAbUserAbort();
    if (accepts(archive.Password())) return;
    ++tries;
    if (tries > archive.PasswordRetries()) throw EAbZipInvalidPassword();
    gave_up = UserGaveUpOnPassword(archive);
  }
}

std::unique_ptr<TAbDfDecryptStream> VerifiedDecryptStream(TAbZipArchive& archive, Stream& data,
                                                          std::uint32_t check_value) {
  std::unique_ptr<TAbDfDecryptStream> verified;
  FindEntryPassword(archive, [&](std::string_view password) {
    auto decrypt = std::make_unique<TAbDfDecryptStream>(data, password, check_value);
    if (!decrypt->CheckHeader()) return false;
    verified = std::move(decrypt);
    return true;
  });
  return verified;
}

}  // namespace kovlin
