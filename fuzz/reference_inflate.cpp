/*
 * Decodes a deflate or Deflate64 stream one block at a time. ReferenceInflate reads each block
 * header and sends the block to the stored path, to DecodeData with the static trees, or to the
 * dynamic path, which rebuilds the code-length tree and then the literal and distance trees before
 * calling DecodeData. Bits come only from one TAbDfInBitStream, and bytes go only to one
 * TAbDfOutputWindow, which also yields the checksum and the produced count. Rule violations are
 * thrown as internal errors and rethrown as EAbInflateError only after the window is flushed and
 * the helper's counts are set.
 */
#include "fuzz/reference_inflate.h"

#include <array>
#include <exception>
#include <memory>
#include <vector>

#include "deflate/deflate_constants.h"
#include "deflate/deflate_exceptions.h"
#include "deflate/huffman_tree.h"
#include "deflate/in_bit_stream.h"
#include "deflate/logger.h"
#include "deflate/output_window.h"

namespace kovlin::reference {
namespace {

[[noreturn]] void Fail(const char* cause) { throw EAbInternalInflateError(cause); }

// Sets the low count bits, so an entry with no extra bits adds nothing: Mask(0) is 0 and Mask(3)
// is 7.
std::uint32_t Mask(int count) { return (std::uint32_t{1} << count) - 1; }

// LEN and NLEN are little-endian after byte alignment, and NLEN must be LEN's ones' complement:
// LEN 0x0005 needs NLEN 0xFFFA. Data is copied in 16 KiB pieces, so memory stays bounded whatever
// LEN says, and LEN 0 gives an empty block.
void InflateStoredBlock(TAbDfInBitStream& reader, TAbDfOutputWindow& window) {
  reader.AlignToByte();
  std::uint8_t header[4];
  reader.ReadBuffer(header, 4);
  const unsigned length = header[0] | header[1] << 8;
  const unsigned not_length = header[2] | header[3] << 8;
  if (not_length != (~length & 0xFFFF)) {
    Fail("invalid stored block (length and NOT length do not match) [InflateStoredBlock]");
  }
  std::vector<std::uint8_t> piece(16384);
  for (unsigned left = length; left > 0;) {
    const unsigned size = left < 16384 ? left : 16384;
    reader.ReadBuffer(piece.data(), size);
    window.EmitBytes(piece.data(), size);
    left -= size;
  }
}

// One peek covers the longest lookup plus the most extra bits a length can have: 16 for
// Deflate64's symbol 285, else 5. Only the bits actually used are discarded. The distance peek
// adds 14, the most extra bits of any distance code.
void DecodeData(TAbDfInBitStream& reader, TAbDfOutputWindow& window,
                const TAbDfDecodeHuffmanTree& literals, const TAbDfDecodeHuffmanTree& distances,
                bool deflate64) {
  for (;;) {
    const int lookup = literals.LookupBitLength();
    const std::uint32_t bits = reader.PeekBits(lookup + (deflate64 ? 16 : 5));
    const std::uint32_t entry = literals.Decode(bits & Mask(lookup));
    const std::uint32_t symbol = HuffmanEntrySymbol(entry);
    const int code_length = HuffmanEntryCodeLength(entry);
    if (symbol == 256) {
      reader.DiscardBits(code_length);
      return;
    }
    if (symbol < 256) {
      window.EmitLiteral(static_cast<std::uint8_t>(symbol));
      reader.DiscardBits(code_length);
      continue;
    }
    if (symbol > 285) Fail("decoded an invalid length symbol: greater than 285 [DecodeData]");
    int length;
    // In plain deflate, 285 means 258 with no extra bits. In Deflate64 it has base 3 and 16 extra
    // bits, so extra 60000 gives length 60003.
    if (symbol == 285 && !deflate64) {
      length = 258;
      reader.DiscardBits(code_length);
    } else {
      const int extra = HuffmanEntryExtraBits(entry);
      const int base = symbol == 285 ? 3 : kLengthBase[symbol - 257];
      // Extra bits sit right after the code in the peeked word. Symbol 270 with a 7-bit code and
      // extra value 2 gives 23 + 2 = 25.
      length = base + static_cast<int>((bits >> code_length) & Mask(extra));
      reader.DiscardBits(code_length + extra);
    }

    const int distance_lookup = distances.LookupBitLength();
    const std::uint32_t distance_bits = reader.PeekBits(distance_lookup + 14);
    const std::uint32_t distance_entry = distances.Decode(distance_bits & Mask(distance_lookup));
    const std::uint32_t distance_symbol = HuffmanEntrySymbol(distance_entry);
    // Plain deflate rejects codes 30 and 31 with its own message before the check that applies to
    // both formats.
    if (!deflate64 && distance_symbol > 29) {
      Fail("decoded an invalid distance symbol: greater than 29 [DecodeData]");
    }
    if (distance_symbol > 31) {
      Fail("decoded an invalid distance symbol: the bits match no distance code [DecodeData]");
    }
    const int distance_code_length = HuffmanEntryCodeLength(distance_entry);
    const int distance_extra = HuffmanEntryExtraBits(distance_entry);
    const int distance =
        static_cast<int>(kDistanceBase[distance_symbol]) +
        static_cast<int>((distance_bits >> distance_code_length) & Mask(distance_extra));
    reader.DiscardBits(distance_code_length + distance_extra);
    window.EmitCopy(length, distance);
  }
}

// Reads total lengths as one sequence, so repeats may cross from literal into distance lengths.
// Symbols 0–15 are lengths, and 16 repeats the previous length 3–6 times. Symbol 17 gives 3–10
// zeros, and 18 gives 11–138 zeros, so extra 0x7F gives 138.
void ReadLitDistCodeLengths(TAbDfInBitStream& reader, const TAbDfDecodeHuffmanTree& tree,
                            int* lengths, int total) {
  const int lookup = tree.LookupBitLength();
  int count = 0;
  while (count < total) {
    const std::uint32_t bits = reader.PeekBits(lookup + 7);
    const std::uint32_t entry = tree.Decode(bits & Mask(lookup));
    const std::uint32_t symbol = HuffmanEntrySymbol(entry);
    const int code_length = HuffmanEntryCodeLength(entry);
    if (symbol > 18) Fail("decoded a symbol not between 0 and 18 {ReadLitDistCodeLengths}");
    // An entry with length 0 or longer than the lookup cannot match the peeked bits, so it fails
    // before any bits are discarded.
    if (code_length == 0 || code_length > lookup) {
      Fail("decoded a code length out of range {ReadLitDistCodeLengths}");
    }
    int repeat = 0, value = 0;
    switch (symbol) {
      case 16:
        repeat = 3 + static_cast<int>((bits >> code_length) & 3);
        reader.DiscardBits(code_length + 2);
        if (count == 0) {
          Fail(
              "repeat of the previous code length, but no length precedes it "
              "{ReadLitDistCodeLengths}");
        }
        value = lengths[count - 1];
        break;
      case 17:
        repeat = 3 + static_cast<int>((bits >> code_length) & 7);
        reader.DiscardBits(code_length + 3);
        break;
      case 18:
        repeat = 11 + static_cast<int>((bits >> code_length) & 0x7F);
        reader.DiscardBits(code_length + 7);
        break;
      default:
        lengths[count++] = static_cast<int>(symbol);
        reader.DiscardBits(code_length);
        continue;
    }
    // Checked before writing, so count never exceeds total and the caller's array is never
    // overrun.
    if (count + repeat > total) {
      Fail(
          "a repeated code length runs past the literal and distance code counts "
          "{ReadLitDistCodeLengths}");
    }
    while (repeat-- > 0) lengths[count++] = value;
  }
}

// The header gives 257–288 literal codes, 1–32 distance codes and 4–19 code-length lengths. Above
// 286 is refused, and above 30 distance codes is refused only for plain deflate. So lengths needs
// 286 + 32 = 318 slots. Code-length lengths arrive in kCodeLengthOrder order, and unsent ones stay
// 0.
void InflateDynamicBlock(TAbDfInBitStream& reader, TAbDfOutputWindow& window, bool deflate64) {
  const int hlit = static_cast<int>(reader.ReadBits(5)) + 257;
  const int hdist = static_cast<int>(reader.ReadBits(5)) + 1;
  const int hclen = static_cast<int>(reader.ReadBits(4)) + 4;
  if (hlit > 286) {
    Fail("count of literal codes in dynamic block is greater than 286 [InflateDynamicBlock]");
  }
  if (!deflate64 && hdist > 30) {
    Fail("count of distance codes in dynamic block is greater than 30 [InflateDynamicBlock]");
  }
  std::array<int, 19> code_length_lengths{};
  for (int i = 0; i < hclen; ++i) {
    code_length_lengths[kCodeLengthOrder[static_cast<std::size_t>(i)]] =
        static_cast<int>(reader.ReadBits(3));
  }
  TAbDfDecodeHuffmanTree code_length_tree(19, 7, tuDecode);
  code_length_tree.Build(code_length_lengths, 0, 19, {}, kNoExtraBits);
  std::array<int, 318> lengths{};
  ReadLitDistCodeLengths(reader, code_length_tree, lengths.data(), hlit + hdist);
  TAbDfDecodeHuffmanTree literals(286, 15, tuDecode);
  literals.Build(lengths, 0, hlit, kLengthExtraBits, 257);
  TAbDfDecodeHuffmanTree distances(deflate64 ? 32 : 30, 15, tuDecode);
  distances.Build(lengths, hlit, hdist, kDistanceExtraBits, 0);
  DecodeData(reader, window, literals, distances, deflate64);
}

}  // namespace

// Works on a copy of the helper's settings, so changing the source size leaves the caller's helper
// alone. Without a progress callback, the source size is set to 0. With one and a size of -1, the
// stream's size is used. A non-positive partial size is passed as 0.
std::uint32_t ReferenceInflate(Stream* source, Stream* destination, TAbDeflateHelper* helper) {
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
  const bool deflate64 = (settings.Options() & OptionDeflate64) != 0;
  const bool test_only = (settings.Options() & OptionTestOnly) != 0;
  const std::uint32_t partial = settings.PartialInflateSize() > 0
                                    ? static_cast<std::uint32_t>(settings.PartialInflateSize())
                                    : 0;
  std::uint32_t result = 0;
  std::exception_ptr failure;
  {
    auto reader = std::make_unique<TAbDfInBitStream>(source, settings.SourceSize(),
                                                     settings.OnProgressPercent);
    auto window =
        std::make_unique<TAbDfOutputWindow>(destination, log.get(), test_only, partial,
                                            (settings.Options() & OptionAdler32) == 0, deflate64);
    try {
      bool final_block;
      do {
        // The final-block flag comes before the two type bits, and type 3 is refused.
        final_block = reader->ReadBit();
        switch (reader->ReadBits(2)) {
          case 0:
            InflateStoredBlock(*reader, *window);
            break;
          case 1:
            DecodeData(*reader, *window, StaticLiteralTree(), StaticDistanceTree(), deflate64);
            break;
          case 2:
            InflateDynamicBlock(*reader, *window, deflate64);
            break;
          default:
            Fail("starting new block, but invalid block type [Inflate]");
        }
      } while (!final_block);
      // In test-only mode, nothing reaches destination, so the uncompressed count comes from the
      // window.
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
    // Flushing runs even after a failure, so decoded bytes reach destination before positions are
    // read. A flush error replaces any earlier one.
    try {
      window->Flush();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Counts are measured from the start positions, so they cover only this call.
  if (helper != nullptr) {
    helper->SetCompressedBytes(source->Position() - source_start);
    if (!test_only) helper->SetUncompressedBytes(destination->Position() - destination_start);
  }
  // Rethrown last, so callers see the counts even when decoding fails.
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace kovlin::reference
