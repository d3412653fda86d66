# Libraries we call but never re-write. Each is optional at configure time only where a later part
# of the engine is the first to need it; scripts/setup installs them all.

find_package(PkgConfig REQUIRED)
find_package(BZip2 REQUIRED)
# AES entries of ZIP archives (EVP interfaces only).
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
pkg_check_modules(WAVPACK REQUIRED IMPORTED_TARGET wavpack)
# xz (.xz files, ZIP method 95) and Zstandard (.zst files, ZIP method 93).
pkg_check_modules(LIBLZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(LIBZSTD REQUIRED IMPORTED_TARGET libzstd)

# The LZMA SDK's LZMA and PPMd (variant I) decoders, built from the sources scripts/setup unpacks.
set(_lzma_sources
  ${KOVLIN_LZMA_SDK_DIR}/C/LzmaDec.c
  ${KOVLIN_LZMA_SDK_DIR}/C/Ppmd8.c
  ${KOVLIN_LZMA_SDK_DIR}/C/Ppmd8Dec.c)
foreach(_source IN LISTS _lzma_sources)
  if(NOT EXISTS ${_source})
    message(FATAL_ERROR "${_source} is missing: run scripts/setup")
  endif()
endforeach()
add_library(lzma_sdk STATIC ${_lzma_sources})
target_include_directories(lzma_sdk SYSTEM PUBLIC ${KOVLIN_LZMA_SDK_DIR}/C)
target_compile_options(lzma_sdk PRIVATE -w)
set_target_properties(lzma_sdk PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Reference implementations for tests and benchmarks only; the product never links them.
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)
