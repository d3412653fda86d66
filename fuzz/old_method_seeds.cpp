// Seeds of the shrink, reduce and implode fuzz targets: small samples encoded by the test
// encoders in every variant, each behind the variant byte the targets read first.
//
//   TARGET_seeds FOLDER     (the method comes from KOVLIN_OLD_METHOD: 1, 2 or 6)

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/unzip/old_method_encoders.h"

namespace {

std::vector<std::string> Samples() {
  std::vector<std::string> samples = {"a", std::string(3000, 'a')};
  std::string prose;
  for (int i = 0; i < 60; ++i) {
    prose += "Old archives hold shrunk, reduced and imploded entries; line " +
             std::to_string(i * 7) + ".\n";
  }
  samples.push_back(prose);
  std::mt19937 random(2024);
  std::string noise(1500, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  samples.push_back(noise);
  std::string mixed(200, '\x90');
  mixed += prose.substr(0, 900) + noise.substr(0, 300) + std::string(400, '\0');
  samples.push_back(mixed);
  return samples;
}

// The variant byte, then the data.
std::vector<std::string> Seeds(int method) {
  using namespace kovlin::test;
  std::vector<std::string> seeds;
  for (const std::string& sample : Samples()) {
    if (method == 1) {
      seeds.push_back('\0' + Shrink(sample));
      seeds.push_back('\0' + Shrink(sample, {.clear_every = 40}));
    } else if (method == 2) {
      for (int factor = 1; factor <= 4; ++factor) {
        for (int followers : {0, 1, 32}) {
          const std::string data =
              Reduce(ReduceTokens(sample, factor), factor, {.max_followers = followers});
          seeds.push_back(static_cast<char>(factor - 1) + data);
        }
      }
    } else {
      for (int variant = 0; variant < 4; ++variant) {
        const ImplodeOptions options = {(variant & 1) != 0, (variant & 2) != 0};
        seeds.push_back(static_cast<char>(variant) +
                        Implode(ImplodeTokens(sample, options), options));
      }
    }
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: TARGET_seeds FOLDER\n");
    return 2;
  }
  int written = 0;
  for (const std::string& seed : Seeds(KOVLIN_OLD_METHOD)) {
    std::ofstream(std::string(argv[1]) + "/old-" + std::to_string(written++), std::ios::binary)
        << seed;
  }
  std::printf("%d encoded seeds\n", written);
  return 0;
}
