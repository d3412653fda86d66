// What a ZIP archive without usable end records is: a file that starts like a ZIP archive but
// whose end of central directory record is missing (the file was cut short anywhere: in an
// entry's data, its authentication code, the directory or the end records) or unusable (its
// comment length runs past the end of the file). Such a file is a damaged archive, not one of
// an unknown kind, and its message tells where its last whole record ends.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"

namespace kovlin {

// Whether the stream starts with a local header (behind the marker of a spanned set that ended
// on its first volume): a ZIP archive, whatever became of its end. The position is kept.
bool StartsWithLocalHeader(Stream& stream);

// Why the stream has no usable end record, and where its records stop making sense: the last
// whole record found walking from the start (local headers with their data and descriptors,
// central records, Zip64 end records and locators), and an end record whose comment runs past
// the end. The position is kept.
std::string DescribeMissingEndRecord(Stream& stream);

}  // namespace kovlin
