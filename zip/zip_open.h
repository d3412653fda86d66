// Finding a ZIP archive's end of central directory record from the end of a stream, and the
// content checks built on that search, which decide whether a stream holds a ZIP archive, a
// spanned or split set, or a self-extracting archive.
#pragma once

#include <cstdint>

#include "archive/archive_kind.h"
#include "platform/stream.h"

namespace kovlin {

// The position of the end record, with the stream left there; -1 (position kept) when there is
// none. The record nearest to the end of the stream whose comment fits before the end wins:
// first the record of an archive without a comment, which ends the stream, then a search
// backwards through the whole stream in windows that grow from 512 bytes to 64 KiB.
std::int64_t FindEndOfCentralDirectory(Stream& stream);

// kindSpannedZip when the stream starts with the spanning marker or its end record names a
// later disk than the first, kindZip for an end record on the first disk or for a stream that
// starts with a local header but has no usable end record (a damaged archive, which opening
// then fails as such), kindUnknown for anything else or a failure to read. The stream's
// position is kept.
TAbArchiveType CheckZipStream(Stream& stream);

// kindSelfExtractingZip for a stream that starts with an executable header (Windows "MZ" or
// ELF) and holds a ZIP archive on one disk; kindUnknown otherwise. The stream's position is
// kept.
TAbArchiveType CheckSelfExtractingStream(Stream& stream);

// Reads up to count bytes at the position; the number that arrived, fewer where the stream
// ends (0 when the position cannot be reached).
std::int64_t ReadAt(Stream& stream, std::int64_t position, std::uint8_t* buffer,
                    std::int64_t count);

// Whether the first bytes of a stream are an executable header.
bool StartsWithExecutable(const std::uint8_t* first_bytes, std::int64_t count);

}  // namespace kovlin
