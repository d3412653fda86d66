/*
 * Builds ZIP archives byte by byte from RawEntry records and loads them back for the extraction
 * tests. Entry and its variants fill a central record and copy it into the local one.
 * UseDataDescriptor, Encrypt and EncryptAes then change both headers; Encrypt reads flag bit 3 and
 * the descriptor setting, so UseDataDescriptor must come first. BuildZip writes local headers and
 * data in list order, then the central directory, then the end records, and stores each entry's
 * offsets. The loaders keep any stream beside the archive that reads it.
 */
#include "tests/unzip/zip_builder.h"

#include <zlib.h>

#include <stdexcept>

#include "archive/extra_field.h"
#include "deflate/crc32.h"
#include "platform/little_endian.h"
#include "unzip/extract_item.h"
#include "zip/aes_streams.h"
#include "zip/zip_crypto.h"

namespace kovlin::test {

std::uint32_t Crc32Of(std::string_view data) {
  // Standard CRC-32: start with all bits set, invert at the end.
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, data.data(), static_cast<std::int64_t>(data.size()));
  return ~crc;
}

std::string ZlibDeflate(std::string_view plain, int level) {
  z_stream z{};
  // Window bits of -15 give raw deflate with no zlib header or trailer, which is what ZIP method 8
  // stores.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound leaves enough room for one Z_FINISH call to finish; the output is then trimmed to
  // total_out.
  std::string out(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // The status is checked only after deflateEnd, so zlib's state is freed either way.
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string EncryptTraditional(std::string_view data, std::string_view password,
                               std::uint32_t check_value, std::uint8_t filler) {
  std::string header(kEncryptionHeaderLength, static_cast<char>(filler));
  header[10] = static_cast<char>(check_value >> 16);
  header[11] = static_cast<char>(check_value >> 24);
  std::string out = header + std::string(data);
  ZipCipherKeys keys;
  keys.Init(password);
  // The header is enciphered together with the data, in order, because each byte changes the key
  // state used for the next.
  for (char& c : out) c = static_cast<char>(keys.Encrypt(static_cast<std::uint8_t>(c)));
  return out;
}

std::string SampleText(std::size_t size) {
  std::string text;
  std::uint32_t state = 12345;
  while (text.size() < size) {
    // A fixed seed makes the text identical on every run; state >> 20 keeps the top 12 bits,
    // numbers 0 to 4095.
    state = state * 1103515245 + 12345;
    text += "line " + std::to_string(state >> 20) + " of the sample text\n";
  }
  // The last line may be cut off partway to hit the exact size.
  text.resize(size);
  return text;
}

RawEntry Entry(const std::string& name, std::string_view plain, std::uint16_t method) {
  RawEntry entry;
  // Only method 8 compresses; any other method stores the plain bytes unchanged, yet the headers
  // still name that method.
  entry.data = method == 8 ? ZlibDeflate(plain) : std::string(plain);
  HeaderFields& c = entry.central;
  // Version 2.0 is needed for deflate, 1.0 for stored.
  c.version_needed = method == 8 ? 20 : 10;
  c.method = method;
  c.crc = Crc32Of(plain);
  c.compressed = static_cast<std::uint32_t>(entry.data.size());
  c.uncompressed = static_cast<std::uint32_t>(plain.size());
  c.name = name;
  // Copied only after the central record is complete, so the two headers match until a test
  // changes one of them.
  entry.local = c;
  return entry;
}

RawEntry FolderEntry(const std::string& name) {
  RawEntry entry = Entry(name, "");
  // 0x10 is the MS-DOS directory attribute; it replaces the default 0x20 archive bit.
  entry.external_attributes = 0x10;
  return entry;
}

RawEntry UnixEntry(const std::string& name, std::string_view plain, std::uint32_t mode,
                   std::uint16_t method) {
  RawEntry entry = Entry(name, plain, method);
  // High byte 3 is Unix as the host, low byte 30 is spec version 3.0.
  entry.version_made_by = 0x031E;
  entry.external_attributes = mode << 16;
  // A directory mode also gets the DOS directory bit: mode 040755 gives (040755 << 16) | 0x10.
  if ((mode & 0xF000) == 0x4000) entry.external_attributes |= 0x10;
  return entry;
}

RawEntry LinkEntry(const std::string& name, const std::string& target) {
  return UnixEntry(name, target, 0120777);
}

std::string ExtendedTimestampField(std::uint32_t modified) {
  // Header ID 0x5455 in little-endian order, data size 5, flags 1, then the four bytes of the
  // time, lowest first.
  std::string field = {'\x55', '\x54', 5, 0, 1};
  for (int shift = 0; shift < 32; shift += 8) field += static_cast<char>(modified >> shift);
  return field;
}

std::string NtfsTimesField(std::uint64_t file_time) {
  // ID 0x000A, size 32, four reserved bytes, then tag 1 of size 24, holding the modification,
  // access and creation times.
  std::string field = {'\x0A', 0, 32, 0, 0, 0, 0, 0, 1, 0, 24, 0};
  for (int time = 0; time < 3; ++time) {
    for (int shift = 0; shift < 64; shift += 8) field += static_cast<char>(file_time >> shift);
  }
  return field;
}

void UseDataDescriptor(RawEntry& entry) {
  entry.descriptor = true;
  entry.central.flags |= 0x0008;
  entry.local.flags |= 0x0008;
  // The central record keeps the real values; BuildZip writes them into the descriptor.
  entry.local.crc = 0;
  entry.local.compressed = 0;
  entry.local.uncompressed = 0;
}

void Encrypt(RawEntry& entry, std::string_view password) {
  // Shifting the DOS time into the top half makes header bytes 10 and 11 its low and high byte:
  // time 0x64BC gives check 0x64BC0000, so bytes 0xBC then 0x64.
  const std::uint32_t check =
      (entry.local.flags & 0x0008) != 0 ? std::uint32_t{entry.local.time} << 16 : entry.central.crc;
  entry.data = EncryptTraditional(entry.data, password, check);
  entry.central.flags |= 0x0001;
  entry.local.flags |= 0x0001;
  entry.central.compressed = static_cast<std::uint32_t>(entry.data.size());
  // The size now counts the 12 header bytes; with a descriptor the local size stays the zero
  // UseDataDescriptor left.
  if (!entry.descriptor) entry.local.compressed = entry.central.compressed;
}

void EncryptAes(RawEntry& entry, std::string_view password, AesStrength strength,
                std::uint16_t aes_version, std::uint8_t salt_byte) {
  AesSalt salt{};
  // One repeated salt byte keeps the ciphertext the same on every run.
  salt.fill(salt_byte);
  MemoryStream out;
  {
    AesEncryptStream encrypt(out, password, strength, salt);
    encrypt.WriteBuffer(entry.data.data(), static_cast<std::int64_t>(entry.data.size()));
    encrypt.Finish();
  }
  entry.data.assign(out.Data().begin(), out.Data().end());
  TAbExtraField field;
  // The field records the real compression method before both headers are switched to kMethodAes.
  PutAesField(field, {aes_version, strength, entry.central.method});
  const std::string extra(field.Bytes().begin(), field.Bytes().end());
  for (HeaderFields* header : {&entry.central, &entry.local}) {
    header->method = kMethodAes;
    header->flags |= 0x0001;
    header->version_needed = kVersionAes;
    header->extra += extra;
    // With AES version 2 the CRC is zeroed in both headers.
    if (aes_version == kAesVersion2) header->crc = 0;
  }
  entry.central.compressed = static_cast<std::uint32_t>(entry.data.size());
  if (!entry.descriptor) entry.local.compressed = entry.central.compressed;
}

std::string Zip64LocalField(std::uint64_t uncompressed, std::uint64_t compressed) {
  std::vector<std::uint8_t> bytes;
  LittleEndianWriter w(bytes);
  w.U16(0x0001);
  // The data size of 16 covers the two 8-byte sizes, uncompressed first.
  w.U16(16);
  w.U64(uncompressed);
  w.U64(compressed);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> BuildZip(std::vector<RawEntry>& entries) {
  std::vector<std::uint8_t> out;
  LittleEndianWriter w(out);
  for (RawEntry& e : entries) {
    const HeaderFields& l = e.local;
    w.Bytes(e.gap);
    // The gap comes first, so local_offset points at the local signature, not at the gap.
    e.local_offset = static_cast<std::uint32_t>(out.size());
    // With no local header, data_offset stays 0 and the central record points at the offset where
    // the header would have been.
    if (!e.write_local) continue;
    w.U32(0x04034B50);
    w.U16(l.version_needed);
    w.U16(l.flags);
    w.U16(l.method);
    w.U16(l.time);
    w.U16(l.date);
    w.U32(l.crc);
    w.U32(l.compressed);
    w.U32(l.uncompressed);
    w.U16(static_cast<std::uint16_t>(l.name.size()));
    w.U16(static_cast<std::uint16_t>(l.extra.size()));
    w.Bytes(l.name);
    w.Bytes(l.extra);
    e.data_offset = static_cast<std::uint32_t>(out.size());
    w.Bytes(e.data);
    if (e.descriptor) {
      w.U32(0x08074B50);
      // The descriptor, with its signature, repeats the central record's values.
      w.U32(e.central.crc);
      w.U32(e.central.compressed);
      w.U32(e.central.uncompressed);
    }
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  for (const RawEntry& e : entries) {
    const HeaderFields& c = e.central;
    w.U32(0x02014B50);
    w.U16(e.version_made_by);
    w.U16(c.version_needed);
    w.U16(c.flags);
    w.U16(c.method);
    w.U16(c.time);
    w.U16(c.date);
    w.U32(c.crc);
    w.U32(c.compressed);
    w.U32(c.uncompressed);
    w.U16(static_cast<std::uint16_t>(c.name.size()));
    w.U16(static_cast<std::uint16_t>(c.extra.size()));
    w.U16(0);  // comment length
    w.U16(0);  // disk number start
    w.U16(0);  // internal attributes
    w.U32(e.external_attributes);
    w.U32(e.central_offset.value_or(e.local_offset));
    w.Bytes(c.name);
    w.Bytes(c.extra);
  }
  const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory_offset;
  // More entries than the end record counts: a Zip64 end record and its locator hold the count.
  const bool zip64 = entries.size() >= 0xFFFF;
  if (zip64) {
    const std::uint64_t record_offset = out.size();
    w.U32(0x06064B50);
    w.U64(44);  // the record's size after this field
    // Version made by and version needed are both 4.5, the level that introduced Zip64.
    w.U16(45);
    w.U16(45);
    w.U32(0);
    w.U32(0);
    w.U64(entries.size());
    w.U64(entries.size());
    w.U64(directory_size);
    w.U64(directory_offset);
    // The locator gives disk 0, the Zip64 record's offset and one disk in total.
    w.U32(0x07064B50);
    w.U32(0);
    w.U64(record_offset);
    w.U32(1);
  }
  // 0xFFFF in the classic record tells readers to use the Zip64 counts.
  const auto end_count = static_cast<std::uint16_t>(zip64 ? 0xFFFF : entries.size());
  w.U32(0x06054B50);
  w.U16(0);
  w.U16(0);
  w.U16(end_count);
  w.U16(end_count);
  w.U32(directory_size);
  w.U32(directory_offset);
  w.U16(0);
  return out;
}

TAbZipItem& LoadedZip::Item(int index) const {
  return static_cast<TAbZipItem&>(*archive->ItemList().Items(index));
}

LoadedZip LoadZip(const std::vector<std::uint8_t>& bytes) {
  return LoadZipOver(std::make_unique<MemoryStream>(bytes));
}

LoadedZip LoadZipOver(std::unique_ptr<Stream> stream) {
  LoadedZip zip;
  zip.stream = std::move(stream);
  // The archive reads through a raw pointer to the stream; stream is declared before archive, so
  // the archive is destroyed first.
  zip.archive = std::make_unique<TAbZipArchive>(zip.stream.get(), "test.zip");
  zip.archive->Load();
  InstallZipExtractionHooks(*zip.archive);
  return zip;
}

LoadedZip LoadZipFromFile(const std::string& path) {
  LoadedZip zip;
  // The archive opens the file by itself, so stream stays empty.
  zip.archive = std::make_unique<TAbZipArchive>(path, FileMode::kOpenRead);
  zip.archive->Load();
  InstallZipExtractionHooks(*zip.archive);
  return zip;
}

}  // namespace kovlin::test
