#include "deflate/deflate_static_dynamic.h"

#include <vector>

#include "deflate/deflate_blocks.h"
#include "deflate/input_window.h"
#include "deflate/lz_stream.h"
#include "deflate/out_bit_stream.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

// A 3-byte match this far back or farther costs more than its three literals.
constexpr int kFarthestShortMatch = 4096;
// The text check looks at a block once it has covered exactly this many bytes.
constexpr std::int64_t kTextCheckBytes = 1024;

}  // namespace

std::uint32_t DeflateStaticDynamic(Stream& source, Stream& dest, TAbDeflateHelper& helper,
                                   bool fixed_only, bool choose_smallest, TAbLogger* log) {
  const bool deflate64 = (helper.Options() & OptionDeflate64) != 0;
  TAbDfInputWindow window(&source, helper.SourceSize(), helper.HistorySize(),
                          helper.ChainSearchLimit(), deflate64,
                          (helper.Options() & OptionAdler32) == 0, helper.OnProgressPercent);
  TAbDfOutBitStream out(&dest);
  TAbDfLZStream tokens(&window, log, deflate64);
  std::vector<std::uint8_t> stored_buffer;
  const auto write_block = [&](bool final) {
    if (fixed_only)
      WriteFixedBlock(tokens, out, final, deflate64);
    else
      WriteDynamicBlock(tokens, out, final, deflate64, choose_smallest, stored_buffer, log);
  };

  int good_enough = helper.GoodEnoughLength();
  int lazy_cutoff = helper.LazyCutoffLength();
  // The pending match starts one byte before the current position; its Length is 0 when there
  // is none.
  TAbDfMatch pending;
  TAbDfMatch match;
  bool end_block = false;  // what the last token appended asked for
  bool text_check = true;
  while (window.LookaheadCount() == 3) {
    // Text (no zero byte among the first literals of a block that passes through exactly 1024
    // bytes) is searched harder under the normal preset.
    if (text_check && tokens.BlockBytes() == kTextCheckBytes) {
      if (helper.PresetLetter() == 'n' && tokens.LiteralLengthCounts()[0] == 0) {
        helper.SetGoodEnoughLength(2 * good_enough);
        helper.SetLazyCutoffLength(2 * lazy_cutoff);
        helper.SetChainSearchLimit(2 * helper.ChainSearchLimit());
        window.SetChainLimit(helper.ChainSearchLimit());
        good_enough = helper.GoodEnoughLength();
        lazy_cutoff = helper.LazyCutoffLength();
      }
      text_check = false;
    }
    if (end_block) {
      write_block(false);
      tokens.Clear(pending.Length != 0);
      end_block = false;
    }

    bool found = window.FindLongestMatch(good_enough, match, pending.Length);
    if (found && match.Length == 3 && match.Distance > kFarthestShortMatch) found = false;
    if (found) {
      // A longer match one byte on: the pending one shrinks to its first byte.
      if (pending.Length != 0) end_block = tokens.AppendLiteral(pending.Byte);
      pending = match;
      window.AdvanceByOne();
      if (pending.Length >= lazy_cutoff) {
        end_block = tokens.AppendMatch(pending.Length, pending.Distance);
        window.Advance(pending.Length - 1, pending.Length - 1);
        pending.Length = 0;
      }
    } else if (pending.Length != 0) {
      end_block = tokens.AppendMatch(pending.Length, pending.Distance);
      window.Advance(pending.Length - 1, pending.Length - 2);
      pending.Length = 0;
    } else {
      end_block = tokens.AppendLiteral(match.Byte);
      window.AdvanceByOne();
    }
  }

  // Fewer than 3 bytes are left; a pending match covers them all.
  if (pending.Length != 0) {
    Assert(pending.Length == 3, "DeflateStaticDynamic: previous match should be length 3");
    tokens.AppendMatch(pending.Length, pending.Distance);
  } else {
    while (window.LookaheadCount() > 0) tokens.AppendLiteral(window.TakeByte());
  }
  write_block(true);
  out.Finish();
  return window.FinalChecksum();
}

}  // namespace kovlin
