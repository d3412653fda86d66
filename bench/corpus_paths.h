// Where the benchmark corpus comes from: the same files on every machine of this kind.
#pragma once

namespace bench {

// Text: the C++ standard library's headers, 783 files, 13 MB.
inline constexpr char kTextFolder[] = "/usr/include/c++/12";
// Binary: the C++ compiler proper, 34 MB.
inline constexpr char kBinaryPath[] = "/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus";

}  // namespace bench
