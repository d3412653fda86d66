/*
 * Checks the walker's stream once here, so HelperStream can dereference it unchecked.
 */
#include "archive/archive_stream_helper.h"

#include "platform/exceptions.h"

namespace kovlin {

TAbArchiveStreamHelper::TAbArchiveStreamHelper(Stream* stream) : stream_(stream) {
  if (stream_ == nullptr) throw Exception("nil stream");
}

}  // namespace kovlin
