// What the saving tests share: archives with the compression hooks installed, as the zipper
// installs them, and what to look at afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zip/compress_item.h"
#include "zip/zip_archive.h"

namespace kovlin::test {

inline void InstallCompression(TAbZipArchive& archive) {
  archive.InsertHelper = [](TAbZipArchive& owner, TAbZipItem& item, Stream& output) {
    CompressZipItem(owner, item, output);
  };
  archive.InsertFromStreamHelper = [](TAbZipArchive& owner, TAbZipItem& item, Stream& output,
                                      Stream* input) {
    CompressZipItemFromStream(owner, item, output, *input);
  };
}

// A file archive with the compression hooks, loaded.
inline std::unique_ptr<TAbZipArchive> OpenFile(const std::string& path) {
  auto archive = std::make_unique<TAbZipArchive>(path, FileMode::kOpenRead);
  InstallCompression(*archive);
  archive->Load();
  return archive;
}

inline std::vector<std::string> NamesIn(const TAbArchive& archive) {
  std::vector<std::string> names;
  for (int i = 0; i < archive.Count(); ++i) names.push_back(archive.ItemList()[i]->StoredName());
  return names;
}

}  // namespace kovlin::test
