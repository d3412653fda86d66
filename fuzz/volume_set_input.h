// A fuzz input that stands for a set of volumes (a split archive) rather than one archive: the
// extract target writes the volumes to a scratch folder and opens the last one as a file, so
// the span read path meets hostile volumes too.
//
// Layout: "VSET", one byte with the number of volumes n (1 to 16), the 32-bit little-endian
// lengths of the first n - 1 volumes, then the volumes' bytes one after the other; the last
// volume (the archive itself) takes whatever follows. A length beyond the input takes what is
// left, so a mutated input stays a set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovlin::fuzz {

std::optional<std::vector<std::string>> SplitVolumeInput(const std::uint8_t* data,
                                                         std::size_t size);
std::vector<std::uint8_t> JoinVolumeInput(const std::vector<std::string>& volumes);

// Writes the volumes into the folder as set.z01, set.z02, ... and set.zip, removing volumes of
// an earlier set; returns the path of set.zip. No volumes: only the removal.
std::string WriteVolumes(const std::string& folder, const std::vector<std::string>& volumes);

}  // namespace kovlin::fuzz
