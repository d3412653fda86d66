// The commands of kovlin-cli. Each returns the process's exit status: 0 when nothing failed,
// 1 when the command or any item failed. Messages go to standard error, listings and the
// window's result texts to standard output.
#pragma once

#include "cli/options.h"

namespace kovlin::cli {

// The window's zip command: a folder becomes FOLDER.zip beside it, a file NAME.EXT.zip, with
// the window's checks and texts, but without its confirmation.
int RunZip(const Options& options);
// The window's extract command: every item below the archive's folder, replacing files
// without asking, with the window's extension check and text.
int RunExtract(const Options& options);
// Adds the files the masks find to an archive, created when missing.
int RunAdd(const Options& options);
// Extracts the items the masks match (every item without masks) below the -C folder, or the
// current folder, restoring their stored paths.
int RunExtractMatching(const Options& options);
// One line per item: unpacked size, packed size, method, date and time, CRC-32, name.
int RunList(const Options& options);
// Decodes every item without writing it; each failure is a line on standard error.
int RunTest(const Options& options);

}  // namespace kovlin::cli
