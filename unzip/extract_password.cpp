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
  std::string answer = archive.Password();
  archive.OnNeedPassword(&archive, answer);
  if (answer.empty()) return true;
  archive.SetPassword(answer);
  return false;
}

}  // namespace

std::unique_ptr<TAbDfDecryptStream> VerifiedDecryptStream(TAbZipArchive& archive, Stream& data,
                                                          std::uint32_t check_value) {
  int tries = 0;
  bool gave_up = false;
  if (archive.Password().empty()) {
    gave_up = UserGaveUpOnPassword(archive);
    ++tries;
    if (archive.Password().empty()) throw EAbZipInvalidPassword();
  }
  for (;;) {
    if (gave_up) throw EAbUserAbort();
    auto decrypt = std::make_unique<TAbDfDecryptStream>(data, archive.Password(), check_value);
    if (decrypt->CheckHeader()) return decrypt;
    ++tries;
    if (tries > archive.PasswordRetries()) throw EAbZipInvalidPassword();
    gave_up = UserGaveUpOnPassword(archive);
  }
}

}  // namespace kovlin
