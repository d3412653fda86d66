// Seeds of the extract target with one entry of each library method: bzip2, LZMA (with and
// without an end marker), PPMd at two model sizes, each also encrypted with the password the
// target tries second ("pw"), a WavPack entry, a Zstandard and an xz entry (methods 93 and 95);
// AES entries of each key length, with "pw", with a password the target never tries, and one
// with a byte of its data altered. The real programs write them (7zz, python3, wavpack, zstd,
// xz); a machine without them gets no such seeds and says so.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs in a scratch folder; copies codec-*.zip into the seed folder given as $1.
constexpr char kScript[] = R"script(set -e
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for i in $(seq 1 40); do echo "line $i: codec seeds for the extract target, $((i * i % 17))"; done > text.txt
python3 - <<'PY'
import math, struct, zipfile, zlib
frames = 300
data = bytes((128 + int(90 * math.sin(i * 0.2))) & 255 for i in range(frames))
wav = (b'RIFF' + struct.pack('<I', 36 + frames) + b'WAVEfmt ' +
       struct.pack('<IHHIIHH', 16, 1, 1, 8000, 8000, 1, 8) + b'data' +
       struct.pack('<I', frames) + data)
open('tone.wav', 'wb').write(wav)
with zipfile.ZipFile('codec-lzma-eos.zip', 'w', zipfile.ZIP_LZMA) as z:
    z.write('text.txt')
PY
wavpack -q -y tone.wav -o tone.wv
python3 - <<'PY'
import struct, zipfile, zlib
wav = open('tone.wav', 'rb').read()
wv = open('tone.wv', 'rb').read()
with zipfile.ZipFile('codec-wavpack.zip', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('tone.wav', wv)
# A stored entry of the .wv file becomes a method 97 entry of the WAV file.
b = bytearray(open('codec-wavpack.zip', 'rb').read())
c = b.index(b'PK\x01\x02')
for at in (8, c + 10):
    struct.pack_into('<H', b, at, 97)
    struct.pack_into('<III', b, at + 6, zlib.crc32(wav), len(wv), len(wav))
open('codec-wavpack.zip', 'wb').write(bytes(b))
PY
zstd -q -c text.txt > text.zst
xz -c text.txt > text.xz
python3 - <<'PY'
import struct, zipfile, zlib
text = open('text.txt', 'rb').read()
# Stored entries of the zstd and xz programs' output become entries of methods 93 and 95.
for name, method in (('text.zst', 93), ('text.xz', 95)):
    packed = open(name, 'rb').read()
    path = 'codec-%d.zip' % method
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:
        z.writestr('text.txt', packed)
    b = bytearray(open(path, 'rb').read())
    c = b.index(b'PK\x01\x02')
    for at in (8, c + 10):
        struct.pack_into('<H', b, at, method)
        struct.pack_into('<III', b, at + 6, zlib.crc32(text), len(packed), len(text))
    open(path, 'wb').write(bytes(b))
PY
for m in BZip2 LZMA PPMd; do
  7zz a -tzip -bd -mm=$m codec-$m.zip text.txt >/dev/null
  7zz a -tzip -bd -mm=$m -ppw -mem=ZipCrypto codec-$m-pw.zip text.txt >/dev/null
done
7zz a -tzip -bd -mm=PPMd -mo=2 -mmem=1m codec-PPMd-o2.zip text.txt >/dev/null
head -c 19 text.txt > short.txt
7zz a -tzip -bd -ppw -mem=AES256 codec-aes256-pw.zip text.txt short.txt >/dev/null
7zz a -tzip -bd -mm=Copy -ppw -mem=AES128 codec-aes128-stored-pw.zip text.txt >/dev/null
7zz a -tzip -bd -mm=BZip2 -ppw -mem=AES192 codec-aes192-bzip2-pw.zip text.txt >/dev/null
7zz a -tzip -bd -pother -mem=AES256 codec-aes256-other.zip text.txt >/dev/null
python3 - <<'PY'
b = bytearray(open('codec-aes256-pw.zip', 'rb').read())
# The first entry's data: behind the 30-byte header, its name and extra field, the 16-byte salt
# and the 2 check bytes.
name, extra = b[26] | b[27] << 8, b[28] | b[29] << 8
b[30 + name + extra + 18 + 5] ^= 0x10
open('codec-aes256-damaged.zip', 'wb').write(bytes(b))
PY
cp codec-*.zip "$out"/
)script";

// The text in single quotes for the shell.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

int WriteCodecSeeds(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path script = fs::path(folder) / "codec-seeds.sh";
  std::ofstream(script) << kScript;
  const std::string command =
      "bash " + Quoted(script.string()) + " " + Quoted(folder) + " </dev/null";
  const int status = std::system(command.c_str());
  fs::remove(script);
  if (status != 0) {
    std::fprintf(stderr, "codec seeds: 7zz, python3 or wavpack missing; none written\n");
    return 0;
  }
  int written = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    written += entry.path().filename().string().starts_with("codec-");
  }
  return written;
}
