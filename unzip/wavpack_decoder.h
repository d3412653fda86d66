// ZIP method 97: the entry's data is a complete WavPack file whose wrapper holds the RIFF header
// (and any trailer) of the audio file that was compressed; libwavpack decodes it through a
// stream reader over the data, and the wrapper and the samples together give back the file.
#pragma once

#include "platform/stream.h"

namespace kovlin {

// A file the library cannot open raises the base exception with "WavPack decompression failed: "
// and the library's text. Damaged audio ends the output early or makes it wrong, which the
// caller's CRC check catches.
void DecompressWavPack(Stream& data, Stream& output);

}  // namespace kovlin
