#include "deflate/inflate.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <span>

#include "deflate/deflate_constants.h"
#include "deflate/deflate_exceptions.h"
#include "deflate/huffman_tree.h"
#include "deflate/in_bit_stream.h"
#include "deflate/inflate_fast.h"
#include "deflate/inflate_tables.h"
#include "deflate/logger.h"
#include "deflate/output_window.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

using namespace inflate_entry;

[[noreturn]] void Fail(const char* cause) { throw EAbInternalInflateError(cause); }

constexpr std::uint32_t LowBitsMask(int count) { return (std::uint32_t{1} << count) - 1; }

// The bits a careful decode peeks at beyond the code: the most extra bits a symbol can carry.
constexpr int kLengthPeekExtra = 5;
constexpr int kLengthPeekExtra64 = 16;
constexpr int kDistancePeekExtra = 14;
constexpr int kCodeLengthPeekExtra = 7;

// Stored data passes through a buffer of this size.
constexpr std::size_t kStoredPieceSize = 16384;

// One deflate stream: a sequence of blocks, each stored, fixed-coded or dynamic-coded, the last
// one flagged final. Decoding is strictly sequential: block header, block data, next block.
class Decoder {
 public:
  Decoder(TAbDfInBitStream& reader, TAbDfOutputWindow& window, bool deflate64)
      : reader_(reader),
        window_(window),
        deflate64_(deflate64),
        fast_kernel_(SelectedInflateFastKernel()) {}

  void DecodeBlocks() {
    bool final_block;
    do {
      final_block = reader_.ReadBit();
      switch (reader_.ReadBits(2)) {
        case kStoredBlock:
          InflateStoredBlock();
          break;
        case kFixedBlock:
          DecodeData(FixedLiteralLengthTable(deflate64_), FixedDistanceTable(deflate64_));
          break;
        case kDynamicBlock:
          InflateDynamicBlock();
          break;
        default:
          Fail("starting new block, but invalid block type [Inflate]");
      }
    } while (!final_block);
  }

 private:
  // LEN and NLEN (its ones' complement), 16-bit little-endian, from the next byte boundary, then
  // LEN bytes as they are.
  void InflateStoredBlock() {
    reader_.AlignToByte();
    std::uint8_t header[4];
    reader_.ReadBuffer(header, 4);
    const unsigned length = header[0] | header[1] << 8;
    const unsigned not_length = header[2] | header[3] << 8;
    if (not_length != (~length & 0xFFFF)) {
      Fail("invalid stored block (length and NOT length do not match) [InflateStoredBlock]");
    }
    if (!stored_piece_) stored_piece_ = std::make_unique<std::uint8_t[]>(kStoredPieceSize);
    for (std::size_t left = length; left > 0;) {
      const std::size_t piece = std::min(left, kStoredPieceSize);
      reader_.ReadBuffer(stored_piece_.get(), static_cast<std::int64_t>(piece));
      window_.EmitBytes(stored_piece_.get(), piece);
      left -= piece;
    }
  }

  // The header's counts, the code-length code, the literal/length and distance code lengths coded
  // with it, then the data.
  void InflateDynamicBlock() {
    const int literal_count = static_cast<int>(reader_.ReadBits(5)) + kFirstLengthSymbol;
    const int distance_count = static_cast<int>(reader_.ReadBits(5)) + 1;
    const int code_length_count = static_cast<int>(reader_.ReadBits(4)) + 4;
    if (literal_count > kMaxLiteralLengthCodes) {
      Fail("count of literal codes in dynamic block is greater than 286 [InflateDynamicBlock]");
    }
    if (!deflate64_ && distance_count > kMaxDistanceCodes) {
      Fail("count of distance codes in dynamic block is greater than 30 [InflateDynamicBlock]");
    }

    std::array<int, kCodeLengthCodes> code_length_lengths{};
    for (int i = 0; i < code_length_count; ++i) {
      code_length_lengths[kCodeLengthOrder[static_cast<std::size_t>(i)]] =
          static_cast<int>(reader_.ReadBits(3));
    }
    TAbDfDecodeHuffmanTree code_length_tree(kCodeLengthCodes, kMaxCodeLengthCodeLength, tuDecode);
    code_length_tree.Build(code_length_lengths, 0, kCodeLengthCodes, {}, kNoExtraBits);

    std::array<int, kCodeLengthArraySize> lengths{};
    const std::span<int> used(lengths.data(),
                              static_cast<std::size_t>(literal_count + distance_count));
    ReadLitDistCodeLengths(code_length_tree, used);

    literal_length_.Build(
        used.first(static_cast<std::size_t>(literal_count)),
        deflate64_ ? InflateAlphabet::kLiteralLength64 : InflateAlphabet::kLiteralLength);
    distance_.Build(used.subspan(static_cast<std::size_t>(literal_count)),
                    deflate64_ ? InflateAlphabet::kDistance64 : InflateAlphabet::kDistance);
    DecodeData(literal_length_, distance_);
  }

  // Code lengths 0-15 stand for themselves; 16 repeats the previous length 3-6 times, 17 and 18
  // give runs of 3-10 and 11-138 zeros. A repeat needs a previous length and must stay within the
  // lengths the header announced.
  void ReadLitDistCodeLengths(const TAbDfDecodeHuffmanTree& tree, std::span<int> lengths) {
    const int lookup_bits = tree.LookupBitLength();
    std::size_t count = 0;
    while (count < lengths.size()) {
      const std::uint32_t peeked = reader_.PeekBits(lookup_bits + kCodeLengthPeekExtra);
      const std::uint32_t entry = tree.Decode(peeked & LowBitsMask(lookup_bits));
      const std::uint32_t symbol = HuffmanEntrySymbol(entry);
      const int code_bits = HuffmanEntryCodeLength(entry);
      if (symbol > kRepeatZeroLongSymbol) {
        Fail("decoded a symbol not between 0 and 18 {ReadLitDistCodeLengths}");
      }
      if (code_bits == 0 || code_bits > lookup_bits) {
        Fail("decoded a code length out of range {ReadLitDistCodeLengths}");
      }
      if (symbol < kRepeatPreviousSymbol) {
        lengths[count++] = static_cast<int>(symbol);
        reader_.DiscardBits(code_bits);
        continue;
      }
      const std::uint32_t above = peeked >> code_bits;
      std::size_t repeat;
      int value = 0;
      if (symbol == kRepeatPreviousSymbol) {
        repeat = 3 + (above & 0x3);
        reader_.DiscardBits(code_bits + 2);
        if (count == 0) {
          Fail(
              "repeat of the previous code length, but no length precedes it "
              "{ReadLitDistCodeLengths}");
        }
        value = lengths[count - 1];
      } else if (symbol == kRepeatZeroShortSymbol) {
        repeat = 3 + (above & 0x7);
        reader_.DiscardBits(code_bits + 3);
      } else {
        repeat = 11 + (above & 0x7F);
        reader_.DiscardBits(code_bits + 7);
      }
      if (repeat > lengths.size() - count) {
        Fail(
            "a repeated code length runs past the literal and distance code counts "
            "{ReadLitDistCodeLengths}");
      }
      std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(count), repeat, value);
      count += repeat;
    }
  }

  // Symbols until the end of block: the fast loop while it can, one careful symbol where it
  // cannot (near the end of the input buffer or of the output window, or a symbol it refuses).
  void DecodeData(const InflateDecodeTable& literal_length, const InflateDecodeTable& distance) {
    for (;;) {
      const TAbDfInBitStream::Cursor cursor = reader_.GetCursor();
      std::uint8_t* const start = window_.Current();
      const InflateFastResult fast = fast_kernel_(cursor, literal_length, distance, window_.Begin(),
                                                  start, window_.FastLimit());
      if (fast.consumed_bits != 0) {
        // A literal's bits count as consumed only once the window has taken it without stopping.
        reader_.SkipFromCursor(cursor, fast.consumed_bits - fast.last_literal_bits);
        window_.SetCurrent(fast.out);
        if (fast.out != start) window_.AfterSymbol();
        if (fast.last_literal_bits != 0) reader_.SkipFromCursor(cursor, fast.consumed_bits);
        if (fast.end_of_block) return;
      }
      if (DecodeSymbol(literal_length, distance)) return;
    }
  }

  // One symbol, one field at a time; true at the end of block.
  bool DecodeSymbol(const InflateDecodeTable& literal_length, const InflateDecodeTable& distance) {
    const int lookup_bits = literal_length.LookupBitLength();
    const std::uint32_t peeked =
        reader_.PeekBits(lookup_bits + (deflate64_ ? kLengthPeekExtra64 : kLengthPeekExtra));
    const std::uint32_t entry = literal_length.Lookup(peeked & LowBitsMask(lookup_bits));
    if (entry & kInvalid) Fail("decoded an invalid length symbol: greater than 285 [DecodeData]");
    const int code_bits = CodeLength(entry);
    if (entry & kEndOfBlock) {
      reader_.DiscardBits(code_bits);
      return true;
    }
    if (entry & kLiteral) {
      window_.EmitLiteral(static_cast<std::uint8_t>(Value(entry)));
      reader_.DiscardBits(code_bits);
      return false;
    }
    const int length =
        static_cast<int>(Value(entry) + ((peeked >> code_bits) & LowBitsMask(ExtraBits(entry))));
    reader_.DiscardBits(ConsumedBits(entry));

    const int distance_bits = distance.LookupBitLength();
    const std::uint32_t distance_peeked = reader_.PeekBits(distance_bits + kDistancePeekExtra);
    const std::uint32_t distance_entry =
        distance.Lookup(distance_peeked & LowBitsMask(distance_bits));
    if (distance_entry & kInvalid) {
      // Plain deflate's check covers slots no code reaches (symbol 0xFFFF) and codes 30 and 31;
      // in Deflate64 every code is valid and only an unreached slot is left.
      Fail(deflate64_ ? "decoded an invalid distance symbol: the bits match no distance code "
                        "[DecodeData]"
                      : "decoded an invalid distance symbol: greater than 29 [DecodeData]");
    }
    const int distance_code_bits = CodeLength(distance_entry);
    const int back =
        static_cast<int>(Value(distance_entry) + ((distance_peeked >> distance_code_bits) &
                                                  LowBitsMask(ExtraBits(distance_entry))));
    reader_.DiscardBits(ConsumedBits(distance_entry));
    window_.EmitCopy(length, back);
    return false;
  }

  TAbDfInBitStream& reader_;
  TAbDfOutputWindow& window_;
  bool deflate64_;
  InflateFastKernel fast_kernel_;
  InflateDecodeTable literal_length_;
  InflateDecodeTable distance_;
  std::unique_ptr<std::uint8_t[]> stored_piece_;
};

}  // namespace

std::uint32_t Inflate(Stream* source, Stream* destination, TAbDeflateHelper* helper) {
  Assert(source != nullptr, "Deflate: aSource stream cannot be nil");
  Assert(destination != nullptr, "Deflate: aDest stream cannot be nil");

  TAbDeflateHelper settings;
  if (helper != nullptr) settings.CopySettingsFrom(*helper);
  const std::int64_t source_start = source->Position();
  const std::int64_t destination_start = destination->Position();
  if (!settings.OnProgressPercent) {
    settings.SetSourceSize(0);
  } else if (settings.SourceSize() == -1) {
    settings.SetSourceSize(source->Size());
  }

  std::unique_ptr<TAbLogger> log;
  if (!settings.LogFileName().empty()) {
    log = std::make_unique<TAbLogger>(settings.LogFileName());
    log->WriteLine("INFLATING STREAM...");
    log->WriteLine("Need to recompile the app with UseLogging turned on");
  }

  const std::uint32_t options = settings.Options();
  const bool deflate64 = (options & OptionDeflate64) != 0;
  const bool test_only = (options & OptionTestOnly) != 0;
  // Only the low 32 bits of a positive PartialInflateSize count.
  const std::uint32_t partial_size = settings.PartialInflateSize() > 0
                                         ? static_cast<std::uint32_t>(settings.PartialInflateSize())
                                         : 0;

  std::uint32_t result = 0;
  std::exception_ptr failure;
  {
    auto reader = std::make_unique<TAbDfInBitStream>(source, settings.SourceSize(),
                                                     settings.OnProgressPercent);
    auto window = std::make_unique<TAbDfOutputWindow>(
        destination, log.get(), test_only, partial_size, (options & OptionAdler32) == 0, deflate64);
    try {
      Decoder(*reader, *window, deflate64).DecodeBlocks();
      result = window->FinalChecksum();
      if (test_only && helper != nullptr) helper->SetUncompressedBytes(window->ProducedCount());
    } catch (const EAbPartSizedInflate&) {
      result = 0;
    } catch (const EAbAbortProgress&) {
      result = 0;
    } catch (const EAbInternalInflateError& error) {
      if (log) log->WriteLine("Internal exception raised: " + error.Message());
      failure = std::make_exception_ptr(EAbInflateError(error.Message()));
    } catch (...) {
      failure = std::current_exception();
    }
    // What was decoded reaches the destination even when decoding stopped; a failure to write it
    // takes the place of whatever stopped the decoding.
    try {
      window->Flush();
    } catch (...) {
      failure = std::current_exception();
    }
    window.reset();
    reader.reset();  // repositions the source after the deflate data
    log.reset();
  }

  if (helper != nullptr) {
    helper->SetCompressedBytes(source->Position() - source_start);
    if (!test_only) helper->SetUncompressedBytes(destination->Position() - destination_start);
  }
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace kovlin
