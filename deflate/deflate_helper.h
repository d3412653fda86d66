// The options object through which a caller tunes Deflate and Inflate and receives their byte
// counts, with its presets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kovlin {

// Options bits. Bits not named here are ignored by the codec and kept by the presets.
inline constexpr std::uint32_t OptionStoredBlocks = 0x00000001;  // stored blocks may be written
inline constexpr std::uint32_t OptionStaticBlocks = 0x00000002;  // fixed-code blocks may be written
inline constexpr std::uint32_t OptionDynamicBlocks =
    0x00000004;  // dynamic-code blocks may be written
inline constexpr std::uint32_t OptionLazyMatching = 0x00000008;  // full lazy cutoff, else 4
inline constexpr std::uint32_t OptionDeflate64 = 0x00000010;     // Deflate64, both directions
inline constexpr std::uint32_t OptionAdler32 = 0x00000020;       // Adler-32 instead of CRC-32
inline constexpr std::uint32_t OptionTestOnly = 0x40000000;      // Inflate writes nothing

class TAbDeflateHelper {
 public:
  // Tuning values of the presets '0' and '2', Options 0x0F, but the letter 'n': selecting 'n' on a
  // new helper changes nothing, so a caller that wants the 'n' values selects another letter first.
  TAbDeflateHelper() = default;

  // Copies every setting, PresetLetter included as it stands, but not the two result counts.
  void CopySettingsFrom(const TAbDeflateHelper& other);

  // Applies the preset '0', '2', 'f', 'n', 's' or 'x' (upper case folded) unless it is the current
  // letter; other letters are ignored.
  void SelectPreset(char letter);

  // The three tuning lengths: -1 means unlimited; other values below 4 become 4. Changing one
  // sets PresetLetter to '?'.
  std::int32_t GoodEnoughLength() const { return good_enough_length_; }
  void SetGoodEnoughLength(std::int32_t value);
  std::int32_t ChainSearchLimit() const { return chain_search_limit_; }
  void SetChainSearchLimit(std::int32_t value);
  std::int32_t LazyCutoffLength() const { return lazy_cutoff_length_; }
  void SetLazyCutoffLength(std::int32_t value);

  // When not empty, Deflate and Inflate write their log into this file.
  const std::string& LogFileName() const { return log_file_name_; }
  void SetLogFileName(const std::string& value) { log_file_name_ = value; }

  // Changing the options sets PresetLetter to '?'; the value is not checked.
  std::uint32_t Options() const { return options_; }
  void SetOptions(std::uint32_t value);

  // When positive, Inflate stops once this many bytes are out (only the low 32 bits count).
  std::int64_t PartialInflateSize() const { return partial_inflate_size_; }
  void SetPartialInflateSize(std::int64_t value) { partial_inflate_size_ = value; }

  // Results of the last call: compressed bytes written or consumed, plain bytes consumed or made.
  std::int64_t CompressedBytes() const { return compressed_bytes_; }
  void SetCompressedBytes(std::int64_t value) { compressed_bytes_ = value; }
  std::int64_t UncompressedBytes() const { return uncompressed_bytes_; }
  void SetUncompressedBytes(std::int64_t value) { uncompressed_bytes_ = value; }

  // The byte count that is 100 percent; -1 asks the source stream. Stored-only deflating also
  // takes this many bytes when it is positive.
  std::int64_t SourceSize() const { return source_size_; }
  void SetSourceSize(std::int64_t value) { source_size_ = value; }

  // The encoder's history window in bytes, a power of two; above 32768 (up to 65536) only with
  // Deflate64.
  std::int32_t HistorySize() const { return history_size_; }
  void SetHistorySize(std::int32_t value) { history_size_ = value; }

  // The preset last selected, or '?' after a tuning value or the options were set by hand.
  char PresetLetter() const { return preset_letter_; }

  // Called with a percentage as the codec advances; may throw to stop the work.
  std::function<void(int)> OnProgressPercent;

 private:
  void SetTuningLength(std::int32_t& field, std::int32_t value);

  std::int32_t good_enough_length_ = 8;
  std::int32_t chain_search_limit_ = 32;
  std::string log_file_name_;
  std::int32_t lazy_cutoff_length_ = 16;
  std::uint32_t options_ = 0x0F;
  std::int64_t partial_inflate_size_ = 0;
  std::int64_t compressed_bytes_ = 0;
  std::int64_t uncompressed_bytes_ = 0;
  std::int64_t source_size_ = 0;
  std::int32_t history_size_ = 32768;
  char preset_letter_ = 'n';
};

// The percentage a progress report carries: count * 100 / total rounded to the nearest integer,
// halves to the even neighbour. A total of 0 or less gives 0 (there is nothing to measure).
int ProgressPercent(std::int64_t count, std::int64_t total);

}  // namespace kovlin
