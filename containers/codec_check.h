// Whether a stream holds a file of one of the codec formats (codec_formats.h), and whether its
// content is a tar; and its whole content decompressed.
#pragma once

#include "archive/archive_kind.h"
#include "containers/codec_formats.h"
#include "platform/stream.h"

namespace kovlin {

// The format's tar kind when the stream begins as the format does and the first 64 KiB
// decompressed (or what came out before damage or a cut) begin with a tar entry; its plain
// kind for any other data behind that start (content shorter than that too, or damaged data,
// whose damage is reported when it is extracted or tested); kindUnknown otherwise. The
// position is restored.
TAbArchiveType CheckCodecStream(Stream& stream, const StreamCodecFormat& format);

// Whether the content decompresses to a tar archive without entries (zero blocks only), which
// the check cannot tell from a compressed file of zeros. The position is restored.
bool CodecHoldsEmptyTar(Stream& stream, const StreamCodecFormat& format);

// Decompresses the whole stream, from position 0, into the destination, as the format's
// program does: every stream or frame that follows, each integrity check checked. Damage and a
// cut-short file raise ECodecError.
void DecompressCodecContent(Stream& source, Stream& destination, const StreamCodecFormat& format);

}  // namespace kovlin
