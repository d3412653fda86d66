// The seeks a stream that is only ever appended to can answer: its position is its end, and the
// forms Position, Size and SetPosition(Position()) ask it with leave it there.
#pragma once

#include <cstdint>

#include "platform/stream.h"

namespace kovlin {

inline bool SeekStaysAtEnd(std::int64_t end, std::int64_t offset, SeekOrigin origin) {
  return (origin == soCurrent && offset == 0) || (origin == soBeginning && offset == end) ||
         (origin == soEnd && offset == 0);
}

}  // namespace kovlin
