// Compressing the data of one new ZIP entry: from its disk file or from a stream, stored or
// deflated as the archive asks (or whichever is smaller), encrypted when the archive has a
// password. The item leaves with everything its headers need: method, flag, CRC-32, both sizes,
// attributes and time.
#pragma once

#include "platform/stream.h"
#include "zip/zip_archive.h"
#include "zip/zip_item.h"

namespace kovlin {

// The item's disk file (its DiskPath, looked up from the archive's base folder): its attributes
// and modification time go to the item, its content to the output. A folder gives an empty
// stored entry. EAbFileNotFound when the file does not exist; the file system's errors when it
// cannot be opened or read. The current folder is the same afterwards.
void CompressZipItem(TAbZipArchive& archive, TAbZipItem& item, Stream& output);

// The input from its position to its end, with attributes 0 and the present time.
void CompressZipItemFromStream(TAbZipArchive& archive, TAbZipItem& item, Stream& output,
                               Stream& input);

// Failures of both: EAbUserAbort when a progress handler asks to stop while data is stored
// (after the current block is written); EAbAbortProgress when it asks while data is deflated.

}  // namespace kovlin
