// Symbolic links that extraction creates. A link is made under a new name beside the target and
// renamed onto it, so what stands at the target (a file, another link) is replaced in one step
// and never followed; a real folder there is refused. Whatever the link points to, nothing is
// ever written through it: the archive base refuses every later entry whose way passes a link
// (see TAbArchive::PrepareTargetPath), and a file extracted onto a link replaces the link.
#pragma once

#include <optional>
#include <string>

#include "archive/unix_metadata.h"

namespace kovlin {

// Creates the link at path with the target text as stored (absolute or leading out of the
// target folder, too: it is created, never followed). The link gets the modification time when
// one is given (failures ignored). An empty target or one that holds a NUL or is longer than
// kMaxLinkTargetLength raises FileCreateError, as does a failure to create or rename the link;
// nothing is left behind then.
void PlaceSymbolicLink(const std::string& path, const std::string& target,
                       const std::optional<UnixTimestamp>& modified);

}  // namespace kovlin
