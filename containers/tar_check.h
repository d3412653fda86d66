// Whether a stream holds tar content: the headers of one entry at the stream's position read
// completely and their checksums pass. The position is restored.
#pragma once

#include "platform/stream.h"

namespace kovlin {

bool CheckTarStream(Stream& stream);

}  // namespace kovlin
