// Whether a stream holds gzip data, and whether that data is a compressed tar.
#pragma once

#include "archive/archive_kind.h"
#include "platform/stream.h"

namespace kovlin {

// kindGzippedTar when the stream begins with a deflate member whose first 64 KiB inflated
// begin with a tar entry, kindGzip for any other deflate member, kindUnknown without one. Data that
// fails to inflate still counts as gzip: its damage is reported when it is extracted or tested.
// The position is restored.
TAbArchiveType CheckGzipStream(Stream& stream);

// Whether the content inflates to a tar archive without entries: nothing but zero blocks (an
// empty tar has no entry header for CheckGzipStream to find). Only a name that promises a tar
// makes such content one: a compressed file of zeros is just as likely. The position is
// restored.
bool GzipHoldsEmptyTar(Stream& stream);

}  // namespace kovlin
