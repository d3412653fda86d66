// The optional text log: one line per confirmed operation.
#include <time.h>

#include <array>
#include <exception>
#include <utility>

#include "archive/archive.h"

namespace kovlin {
namespace {

// One per log type, in the order of the enumeration.
constexpr std::array<const char*, 9> kLogTexts{
    " added ",    " deleted ", " extracted ",      " freshened ",         " moved ",
    " replaced ", " logging ", "Unhandled Entity", " (reading stopped) ",
};
static_assert(logDamaged + 1 == kLogTexts.size());

// The local date and time in the C library's locale formats for a short date and a long time
// ("%x %X"), which follow LC_TIME as the program set it.
std::string NowText() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  if (::localtime_r(&now, &local) == nullptr) return {};
  char text[128];
  const std::size_t length = ::strftime(text, sizeof text, "%x %X", &local);
  return std::string(text, length);
}

}  // namespace

void TAbArchive::SetLogging(bool value) {
  logging_ = value;
  log_stream_.reset();
  if (!value || log_file_.empty()) return;
  try {
    log_stream_ = std::make_unique<FileStream>(log_file_, FileMode::kCreate);
    WriteLogEntry(archive_name_, logStart);
  } catch (const std::exception&) {
    log_stream_.reset();
    throw EAbException("Error creating Log File");
  }
}

void TAbArchive::WriteLogEntry(const std::string& name, TAbLogType log_type) {
  if (!log_stream_) return;
  const std::string line = name + kLogTexts[log_type] + NowText() + "\r\n";
  log_stream_->WriteBuffer(line.data(), static_cast<std::int64_t>(line.size()));
}

void TAbArchive::SetReadDamage(std::exception_ptr damage) {
  read_damage_ = std::move(damage);
  if (!read_damage_) return;
  try {
    std::rethrow_exception(read_damage_);
  } catch (const std::exception& cause) {
    WriteLogEntry(archive_name_ + ": " + cause.what(), logDamaged);
  } catch (...) {
    WriteLogEntry(archive_name_, logDamaged);
  }
}

void TAbArchive::RaiseReadDamage() const {
  if (read_damage_) std::rethrow_exception(read_damage_);
}

}  // namespace kovlin
