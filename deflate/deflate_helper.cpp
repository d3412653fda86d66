#include "deflate/deflate_helper.h"

namespace kovlin {
namespace {

// The low four option bits: the three block kinds and lazy matching.
constexpr std::uint32_t kAllBlocks = OptionStoredBlocks | OptionStaticBlocks | OptionDynamicBlocks;
constexpr std::uint32_t kTuningBits = kAllBlocks | OptionLazyMatching;

// A preset clears options_clear, then sets options_set; every other bit stays as it was. 'f' and
// 's' leave lazy matching alone: it is off after them only when it was off before ('0' clears it).
struct Preset {
  char letter;
  std::uint32_t options_clear;
  std::uint32_t options_set;
  std::int32_t good_enough_length;
  std::int32_t chain_search_limit;
  std::int32_t lazy_cutoff_length;
};

constexpr Preset kPresets[] = {
    // letter  options cleared  options set          good  chain  lazy
    {'0', kTuningBits, OptionStoredBlocks, 8, 32, 16},  // stored only
    {'2', 0, kTuningBits, 8, 32, 16},
    {'f', 0, kAllBlocks, 4, 32, 6},        // fast
    {'n', 0, kTuningBits, 16, 32, 24},     // normal
    {'s', 0, kAllBlocks, 4, 4, 4},         // super fast
    {'x', 0, kTuningBits, 64, 4096, 258},  // maximum
};

// Shorter matches than this are never worth a search; -1 stands for "unlimited".
constexpr std::int32_t kMinTuningLength = 4;
constexpr std::int32_t kUnlimited = -1;

}  // namespace

void TAbDeflateHelper::CopySettingsFrom(const TAbDeflateHelper& other) {
  good_enough_length_ = other.good_enough_length_;
  chain_search_limit_ = other.chain_search_limit_;
  log_file_name_ = other.log_file_name_;
  lazy_cutoff_length_ = other.lazy_cutoff_length_;
  OnProgressPercent = other.OnProgressPercent;
  options_ = other.options_;
  partial_inflate_size_ = other.partial_inflate_size_;
  source_size_ = other.source_size_;
  history_size_ = other.history_size_;
  preset_letter_ = other.preset_letter_;
}

void TAbDeflateHelper::SelectPreset(char letter) {
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  if (letter == preset_letter_) return;
  for (const Preset& preset : kPresets) {
    if (preset.letter != letter) continue;
    preset_letter_ = letter;
    options_ = (options_ & ~preset.options_clear) | preset.options_set;
    good_enough_length_ = preset.good_enough_length;
    chain_search_limit_ = preset.chain_search_limit;
    lazy_cutoff_length_ = preset.lazy_cutoff_length;
    return;
  }
}

void TAbDeflateHelper::SetTuningLength(std::int32_t& field, std::int32_t value) {
  if (value == field) return;
  if (value != kUnlimited && value < kMinTuningLength) value = kMinTuningLength;
  field = value;
  preset_letter_ = '?';
}

void TAbDeflateHelper::SetGoodEnoughLength(std::int32_t value) {
  SetTuningLength(good_enough_length_, value);
}

void TAbDeflateHelper::SetChainSearchLimit(std::int32_t value) {
  SetTuningLength(chain_search_limit_, value);
}

void TAbDeflateHelper::SetLazyCutoffLength(std::int32_t value) {
  SetTuningLength(lazy_cutoff_length_, value);
}

void TAbDeflateHelper::SetOptions(std::uint32_t value) {
  if (value == options_) return;
  options_ = value;
  preset_letter_ = '?';
}

int ProgressPercent(std::int64_t count, std::int64_t total) {
  if (total <= 0) return 0;
  // Exact integer rounding; count * 100 stays far inside 64 bits for any real stream.
  const std::int64_t scaled = count * 100;
  std::int64_t quotient = scaled / total;
  const std::int64_t twice_remainder = 2 * (scaled % total);
  if (twice_remainder > total || (twice_remainder == total && quotient % 2 != 0)) ++quotient;
  return static_cast<int>(quotient);
}

}  // namespace kovlin
