// Writes the seed corpus of open_archive_fuzzer: small archives of the shapes the reader knows
// (stored and deflated entries, a comment, an executable stub, a data descriptor, names
// with a Unicode Path field, Zip64 end records, traditional and AES encryption), all made by
// our own writer.
//
//   open_archive_fuzzer_seeds FOLDER
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "platform/stream.h"
#include "zip/compress_item.h"
#include "zip/zip_archive.h"
#include "zip/zip_open.h"

namespace {

using kovlin::MemoryStream;

struct Entry {
  std::string name;
  std::string content;
};

std::vector<std::uint8_t> Archive(
    const std::vector<Entry>& entries, const std::string& password, const std::string& comment,
    const std::string& stub,
    kovlin::ZipEncryption encryption = kovlin::ZipEncryption::kTraditional) {
  MemoryStream stream;
  kovlin::TAbZipArchive archive(&stream, "seed.zip");
  archive.InsertFromStreamHelper = [](kovlin::TAbZipArchive& owner, kovlin::TAbZipItem& item,
                                      kovlin::Stream& output, kovlin::Stream* input) {
    kovlin::CompressZipItemFromStream(owner, item, output, *input);
  };
  archive.SetPassword(password);
  archive.SetEncryption(encryption);
  std::vector<std::unique_ptr<MemoryStream>> inputs;
  for (const Entry& entry : entries) {
    // One input stream per save: each entry is its own save.
    inputs.push_back(std::make_unique<MemoryStream>(
        std::vector<std::uint8_t>(entry.content.begin(), entry.content.end())));
    auto item = kovlin::NewZipItemForFile(entry.name, entry.name);
    item->SetAction(kovlin::actStreamAdd);
    archive.ItemList().Add(std::move(item));
    archive.SetInStream(inputs.back().get());
    archive.SetIsDirty(true);
    archive.Save();
  }
  if (!comment.empty()) {
    archive.SetArchiveComment(comment);
    archive.Save();
  }
  // A stub put in front afterwards, its offsets not adjusted: the reader meets both kinds.
  std::vector<std::uint8_t> bytes(stub.begin(), stub.end());
  bytes.insert(bytes.end(), stream.Data().begin(), stream.Data().end());
  return bytes;
}

// The same archive with its end record moved into a Zip64 record: the end record keeps only
// escapes, and a locator between them says where the Zip64 record is.
std::vector<std::uint8_t> Zip64Form(const std::vector<std::uint8_t>& archive) {
  MemoryStream stream(archive);
  const std::int64_t end = kovlin::FindEndOfCentralDirectory(stream);
  kovlin::TAbZipDirectoryFileFooter footer;
  footer.LoadFromStream(stream);
  std::vector<std::uint8_t> bytes(archive.begin(), archive.begin() + end);
  kovlin::LittleEndianWriter w(bytes);
  const std::uint64_t zip64_offset = bytes.size();
  w.U32(kovlin::kZip64EndOfCentralDirSignature);
  w.U64(kovlin::kZip64EndOfCentralDirSizeValue);
  w.U16(kovlin::kVersionZip64);
  w.U16(kovlin::kVersionZip64);
  w.U32(0);
  w.U32(0);
  w.U64(footer.EntriesOnDisk());
  w.U64(footer.TotalEntries());
  w.U64(footer.DirectorySize());
  w.U64(footer.DirectoryOffset());
  kovlin::Zip64EndOfCentralDirLocator locator;
  locator.zip64_record_offset = zip64_offset;
  locator.AppendTo(bytes);
  w.U32(kovlin::kEndOfCentralDirSignature);
  for (int i = 0; i < 4; ++i) w.U16(kovlin::kZip16Escape);
  w.U32(kovlin::kZip32Escape);
  w.U32(kovlin::kZip32Escape);
  w.U16(0);
  return bytes;
}

}  // namespace

#ifdef KOVLIN_CODEC_SEEDS
int WriteCodecSeeds(const std::string& folder);  // codec_seeds.cpp
int WriteSpanSeeds(const std::string& folder);   // span_seeds.cpp
#endif

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: open_archive_fuzzer_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i % 7) + " of some text\n";
  const std::vector<std::vector<std::uint8_t>> seeds = {
      Archive({{"a.txt", "alpha"}}, "", "", ""),
      Archive({{"text.txt", text}, {"folder/", ""}, {"empty", ""}}, "", "a comment", ""),
      Archive({{"şarkı.txt", text}, {"тест.txt", "данные"}}, "", "", ""),
      Archive({{"secret.txt", text}}, "pw", "", ""),
      Archive({{"aes.txt", text}, {"short.txt", "short"}}, "pw", "", "",
              kovlin::ZipEncryption::kAes256),
      Archive({{"program.txt", "x"}}, "", "", "MZ stub bytes"),
      Zip64Form(Archive({{"a.txt", "alpha"}, {"b.txt", text}}, "", "", "")),
  };
  int written = 0;
  for (const auto& seed : seeds) {
    const std::string path = folder + "/archive-" + std::to_string(written++);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()),
               static_cast<std::streamsize>(seed.size()));
  }
#ifdef KOVLIN_CODEC_SEEDS
  written += WriteCodecSeeds(folder);
  written += WriteSpanSeeds(folder);
#endif
  std::printf("%s: %d seeds\n", argv[0], written);
  return 0;
}
