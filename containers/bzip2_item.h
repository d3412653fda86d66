// The one file a plain bzip2 archive lists: the base item, named after the archive.
#pragma once

#include "archive/archive_item.h"

namespace kovlin {

class TAbBzip2Item : public TAbArchiveItem {};

}  // namespace kovlin
