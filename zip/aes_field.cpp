/*
 * Reads and writes the seven-byte AES extra field and finds, for an item, its AES field and the
 * method that decodes its data. The field holds the version, vendor id, strength and method,
 * little-endian, in that order.
 */
#include "zip/aes_field.h"

#include <span>
#include <vector>

#include "platform/little_endian.h"
#include "zip/zip_item.h"

namespace kovlin {
namespace {

constexpr std::uint16_t kAesFieldSize = 7;
constexpr std::uint16_t kAesVendorId = 0x4541;  // "AE"

}  // namespace

std::optional<AesFieldInfo> ReadAesField(const TAbExtraField& extra) {
  const std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
  // 7 bytes: version 2, vendor 2, strength 1, method 2. A field of any other size counts as no
  // field.
  if (!extra.Get(kAesExtraFieldId, data, size) || size != kAesFieldSize) return std::nullopt;
  LittleEndianReader reader(std::span<const std::uint8_t>(data, size));
  AesFieldInfo info;
  info.version = reader.U16();
  const std::uint16_t vendor = reader.U16();
  const std::uint8_t strength = reader.U8();
  info.method = reader.U16();
  if (vendor != kAesVendorId) return std::nullopt;
  if (info.version != kAesVersion1 && info.version != kAesVersion2) return std::nullopt;
  // Only 1 to 3 map to AesStrength, so the cast below stays within the enum.
  if (strength < 1 || strength > 3) return std::nullopt;
  info.strength = static_cast<AesStrength>(strength);
  return info;
}

void PutAesField(TAbExtraField& extra, const AesFieldInfo& info) {
  std::vector<std::uint8_t> data;
  LittleEndianWriter writer(data);
  writer.U16(info.version);
  writer.U16(kAesVendorId);
  writer.U8(static_cast<std::uint8_t>(info.strength));
  writer.U16(info.method);
  extra.Put(kAesExtraFieldId, data.data(), static_cast<std::uint16_t>(data.size()));
}

std::optional<AesFieldInfo> AesFieldOf(const TAbZipItem& item) {
  // Without flag bit 0 the data is taken as it stands, and method 99 has no decoder.
  if (item.Method() != kMethodAes || !item.IsEncrypted()) return std::nullopt;
  return ReadAesField(item.CentralExtra());
}

std::uint8_t DataMethodOf(const TAbZipItem& item) {
  const std::optional<AesFieldInfo> aes = AesFieldOf(item);
  // A method above 255 does not fit the byte returned, so the entry keeps 99 and finds no decoder.
  if (!aes || aes->method > 0xFF) return item.Method();
  return static_cast<std::uint8_t>(aes->method);
}

}  // namespace kovlin
