// Whether a stream holds tar content: the headers of one entry at the stream's position read
// completely and their checksums pass, or the first of them passes and what follows it is
// damaged (reading the archive then says where). The position is restored.
#pragma once

#include "platform/stream.h"

namespace kovlin {

bool CheckTarStream(Stream& stream);

// Whether the stream, from its position, holds a zero block and nothing but zeros: the end of an
// archive without entries. The position is restored.
bool IsEmptyTarStream(Stream& stream);

}  // namespace kovlin
