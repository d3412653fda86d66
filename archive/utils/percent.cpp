#include "archive/utils/percent.h"

namespace kovlin {

std::uint8_t PercentOf(std::int64_t total, std::int64_t done) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 100;
  // done * 100 overflows 64 bits for done above 92 PB; 128 bits never do.
  return static_cast<std::uint8_t>(static_cast<unsigned __int128>(done) * 100 /
                                   static_cast<unsigned __int128>(total));
}

}  // namespace kovlin
