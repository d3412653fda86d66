// The password loop of an encrypted entry: try the archive's password, ask OnNeedPassword for
// another while tries are left, and hand back a decrypting stream whose header verified.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/stream.h"
#include "zip/crypt_streams.h"
#include "zip/zip_archive.h"

namespace kovlin {

// The loop itself, for any kind of encryption: accepts answers whether the entry takes a
// password. With a password set beforehand it is tried first, then up to PasswordRetries
// answers of OnNeedPassword; without one the event is asked first, and the entry is tried with
// at most PasswordRetries answers in all, but always at least one. A password the event gives
// stays the archive's. Failures: no password at all, or the tries used up,
// EAbZipInvalidPassword; an empty answer to a later question, EAbUserAbort.
void FindEntryPassword(TAbZipArchive& archive,
                       const std::function<bool(std::string_view password)>& accepts);

// Verifies the 12-byte encryption header at the data's position against the top byte of the
// check value. With a password set beforehand it is tried first, then up to PasswordRetries
// answers of OnNeedPassword; without one the event is asked first, and the entry is tried with
// at most PasswordRetries answers in all, but always at least one. A password the event gives
// stays the archive's.
//
// Failures: no password at all, or the tries used up, EAbZipInvalidPassword; an empty answer
// to a later question, EAbUserAbort. The returned stream reads from data, which it does not
// own; after a failed try the data stands at the header again.
std::unique_ptr<TAbDfDecryptStream> VerifiedDecryptStream(TAbZipArchive& archive, Stream& data,
                                                          std::uint32_t check_value);

}  // namespace kovlin
