/*
 * Tells whether a stream holds a cabinet by asking libmspack to open it. The library is loaded at
 * run time with dlopen. It reads the caller's stream through callbacks instead of a named file.
 * One process-wide record, guarded by a mutex, holds the library name, handle and two entry
 * points. SetCabinetLibraryName drops a loaded library so the next check loads the new name.
 * CheckCabStream raises EAbNoCabinetDll when loading fails, and SniffCabStream turns that into
 * kindUnknown.
 */
#include "containers/cab_check.h"

#include <dlfcn.h>
#include <mspack.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "archive/errors.h"

namespace kovlin {

namespace {

using CreateDecompressor = mscab_decompressor* (*)(mspack_system*);
using DestroyDecompressor = void (*)(mscab_decompressor*);

// The handle stays null until a load succeeds; create and destroy are set only together with it.
struct CabinetLibrary {
  std::string name = "libmspack.so.0";
  void* handle = nullptr;
  CreateDecompressor create = nullptr;
  DestroyDecompressor destroy = nullptr;
};

CabinetLibrary& Library() {
  static CabinetLibrary library;
  return library;
}

std::mutex& LibraryMutex() {
  static std::mutex mutex;
  return mutex;
}

// The library's entry points, loaded on first use; EAbNoCabinetDll when they cannot be.
const CabinetLibrary& LoadedLibrary() {
  // The lock makes concurrent first uses load the library once instead of each calling dlopen.
  std::lock_guard<std::mutex> lock(LibraryMutex());
  CabinetLibrary& library = Library();
  if (library.handle == nullptr) {
    // RTLD_NOW resolves all symbols at load time; RTLD_LOCAL keeps them out of the global symbol
    // namespace.
    void* handle = ::dlopen(library.name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw EAbNoCabinetDll();
    auto create =
        reinterpret_cast<CreateDecompressor>(::dlsym(handle, "mspack_create_cab_decompressor"));
    auto destroy =
        reinterpret_cast<DestroyDecompressor>(::dlsym(handle, "mspack_destroy_cab_decompressor"));
    // Both entry points are needed; a library missing either is closed again, the record stays
    // unloaded, and the next call tries again.
    if (create == nullptr || destroy == nullptr) {
      ::dlclose(handle);
      throw EAbNoCabinetDll();
    }
    library.handle = handle;
    library.create = create;
    library.destroy = destroy;
  }
  return library;
}

// The library reads through these callbacks, which work on the caller's stream: the "file name"
// it is given is ignored, every open is of that stream.
struct StreamSystem {
  mspack_system calls;  // first, so the library's pointer is ours
  Stream* stream;
};

struct StreamFile {
  Stream* stream;
};

mspack_file* OpenFile(mspack_system* self, const char*, int mode) {
  // Only read opens are served; a null return tells the library the open failed.
  if (mode != MSPACK_SYS_OPEN_READ) return nullptr;
  auto* file = new StreamFile{reinterpret_cast<StreamSystem*>(self)->stream};
  // Each open starts at position 0, so the cabinet is read from the stream's start whatever the
  // caller's position was.
  file->stream->SetPosition(0);
  return reinterpret_cast<mspack_file*>(file);
}

// Frees only the wrapper; the stream belongs to the caller.
void CloseFile(mspack_file* file) { delete reinterpret_cast<StreamFile*>(file); }

Stream& StreamOf(mspack_file* file) { return *reinterpret_cast<StreamFile*>(file)->stream; }

int ReadFile(mspack_file* file, void* buffer, int bytes) {
  // Stream exceptions must not unwind through the C library, so they become the -1 error return.
  try {
    return static_cast<int>(StreamOf(file).Read(buffer, bytes));
  } catch (const std::exception&) {
    return -1;
  }
}

int WriteFile(mspack_file*, void*, int) { return -1; }

int SeekFile(mspack_file* file, off_t offset, int mode) {
  try {
    Stream& stream = StreamOf(file);
    std::int64_t target = offset;
    if (mode == MSPACK_SYS_SEEK_CUR) target += stream.Position();
    if (mode == MSPACK_SYS_SEEK_END) target += stream.Size();
    // Example: offset -10 with SEEK_END on a 100-byte stream targets 90; a target below 0 or past
    // the end returns -1 and leaves the position unchanged.
    if (target < 0 || target > stream.Size()) return -1;
    stream.SetPosition(target);
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

off_t TellFile(mspack_file* file) {
  try {
    return static_cast<off_t>(StreamOf(file).Position());
  } catch (const std::exception&) {
    return -1;
  }
}

void Message(mspack_file*, const char*, ...) {}

void* Allocate(mspack_system*, size_t bytes) { return std::malloc(bytes); }

void Free(void* pointer) { std::free(pointer); }

void Copy(void* source, void* destination, size_t bytes) {
  // The library passes the source first, so the arguments are swapped for memmove.
  std::memmove(destination, source, bytes);
}

}  // namespace

const std::string& CabinetLibraryName() { return Library().name; }

void SetCabinetLibraryName(const std::string& name) {
  std::lock_guard<std::mutex> lock(LibraryMutex());
  CabinetLibrary& library = Library();
  // The same name keeps the loaded library; a new one closes it and resets the record, so the next
  // check loads from the new name.
  if (library.name == name) return;
  if (library.handle != nullptr) ::dlclose(library.handle);
  library = CabinetLibrary{};
  library.name = name;
}

TAbArchiveType CheckCabStream(Stream& stream) {
  const CabinetLibrary& library = LoadedLibrary();
  const std::int64_t position = stream.Position();
  // The fields follow mspack_system's order; the trailing null fills its last pointer field.
  StreamSystem system{{OpenFile, CloseFile, ReadFile, WriteFile, SeekFile, TellFile, Message,
                       Allocate, Free, Copy, nullptr},
                      &stream};
  TAbArchiveType kind = kindUnknown;
  mscab_decompressor* decompressor = library.create(&system.calls);
  if (decompressor != nullptr) {
    // A non-null cabinet means the library parsed one; only the kind is wanted, so it is closed at
    // once.
    mscabd_cabinet* cabinet = decompressor->open(decompressor, "");
    if (cabinet != nullptr) {
      kind = kindCab;
      decompressor->close(decompressor, cabinet);
    }
    library.destroy(decompressor);
  }
  // The callbacks moved the stream, so the caller's position is restored here.
  stream.SetPosition(position);
  return kind;
}

TAbArchiveType SniffCabStream(Stream& stream) {
  try {
    return CheckCabStream(stream);
  } catch (const EAbNoCabinetDll&) {
    return kindUnknown;
  }
}

}  // namespace kovlin
