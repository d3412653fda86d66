// The compressed-file formats that go through a library's streaming codec (xz, Zstandard): per
// format, how its files begin, its kinds, its names, and how to open a decoder or an encoder on
// a stream. The container code (codec_check, codec_archive) serves every row alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "archive/archive_kind.h"
#include "platform/stream.h"
#include "unzip/codec_streams.h"

namespace kovlin {

struct StreamCodecFormat {
  const char* name;
  // Kinds of a plain compressed file and of a compressed tar.
  TAbArchiveType plain_kind;
  TAbArchiveType tar_kind;
  // Whether the first bytes of a file (as many as there are, up to 8) begin this format.
  bool (*begins)(std::span<const std::uint8_t> start);
  // What a file that does not begin so fails with, in the codec's own words.
  const char* not_in_format;
  // The plain content's name drops the last extension; these extensions (lower case, with the
  // dot) name a compressed tar and become ".tar".
  std::span<const char* const> tar_extensions;
  std::unique_ptr<DecompressingStream> (*open_decoder)(Stream& source);
  // level: the format's own scale; the default is the one its program uses.
  std::unique_ptr<CompressingStream> (*open_encoder)(Stream& target, int threads);
};

extern const StreamCodecFormat kXzFormat;
extern const StreamCodecFormat kZstdFormat;

// The name of the file a plain compressed file of that name holds: "x.txt.xz" holds "x.txt",
// "x.txz" holds "x.tar", a file without a name holds "unknown".
std::string CodecContentName(const StreamCodecFormat& format, const std::string& archive_name);

}  // namespace kovlin
