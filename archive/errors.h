// The engine's exceptions: EAbException with its error code, one class per fixed failure, the
// table of error codes and their texts, and the rule that turns any caught exception into the
// (error class, error code) pair of the item-failure event.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "platform/exceptions.h"

namespace kovlin {

// Error codes. Every code has a text in ErrorCodeText; codes not listed here are not used.
inline constexpr int AbNewerVersionRequired = 1;
inline constexpr int AbExtractUnsupportedMethod = 2;
inline constexpr int AbNoExtractionSupport = 3;
inline constexpr int AbInvalidPassword = 4;
inline constexpr int AbNoInsertionSupport = 5;
inline constexpr int AbInvalidReduceFactor = 6;
inline constexpr int AbDuplicateName = 7;
inline constexpr int AbInsertUnsupportedMethod = 8;
inline constexpr int AbUserAbort = 9;
inline constexpr int AbArchiveBusy = 10;
inline constexpr int AbSpanNeedsFileStream = 11;
inline constexpr int AbSpanOverwrite = 12;
inline constexpr int AbSpanSelfExtracting = 13;
inline constexpr int AbStreamWriteError = 14;
inline constexpr int AbNoSuchDirectory = 15;
inline constexpr int AbInflateBlockError = 16;
inline constexpr int AbInvalidStream = 17;
inline constexpr int AbTruncateError = 18;
inline constexpr int AbBadCrc = 19;
inline constexpr int AbStubNotExecutable = 20;
inline constexpr int AbFileNotFound = 21;
inline constexpr int AbInvalidLocalHeader = 22;
inline constexpr int AbNoArchive = 23;
inline constexpr int AbNotZipFile = 24;
inline constexpr int AbReadError = 25;
inline constexpr int AbInvalidItemIndex = 26;
inline constexpr int AbInvalidSizeThreshold = 27;
inline constexpr int AbUnhandledType = 28;
inline constexpr int AbSpanningNotSupported = 29;
// A name, extra block or comment that a ZIP header's 16-bit length field cannot count.
inline constexpr int AbZipFieldTooLong = 30;
// An AES entry whose authentication code does not match its data.
inline constexpr int AbAuthenticationFailed = 31;
inline constexpr int AbBbsReadTooManyBytes = 40;
inline constexpr int AbBbsSeekOutsideBuffer = 41;
inline constexpr int AbBbsInvalidOrigin = 42;
inline constexpr int AbBbsWriteTooManyBytes = 43;
inline constexpr int AbNoCabinetDll = 50;
inline constexpr int AbCabOpenFile = 51;
inline constexpr int AbCabReadFile = 52;
inline constexpr int AbCabWriteFile = 53;
inline constexpr int AbCabCloseFile = 54;
inline constexpr int AbCabSeekFile = 55;
inline constexpr int AbCabDeleteFile = 56;
inline constexpr int AbCabAddFile = 57;
inline constexpr int AbCabCreateWriteContext = 58;
inline constexpr int AbCabFlushCabinet = 59;
inline constexpr int AbCabFlushFolder = 60;
inline constexpr int AbCabEnumerateFiles = 61;
inline constexpr int AbCabCreateReadContext = 62;
inline constexpr int AbCabInvalidTemplate = 63;
inline constexpr int AbNotCabFile = 64;
inline constexpr int AbSlidingWriteNotAtEnd = 80;
inline constexpr int AbSlidingChunkSeekFailed = 81;
inline constexpr int AbSlidingChunkWriteFailed = 82;
inline constexpr int AbSlidingInvalidOrigin = 83;
inline constexpr int AbSlidingInvalidPosition = 84;
inline constexpr int AbVmsReadTooManyBytes = 100;
inline constexpr int AbVmsInvalidOrigin = 101;
inline constexpr int AbVmsOpenSwap = 102;
inline constexpr int AbVmsSeekFail = 103;
inline constexpr int AbVmsReadFail = 104;
inline constexpr int AbVmsWriteFail = 105;
inline constexpr int AbVmsWriteTooManyBytes = 106;
inline constexpr int AbGzipInvalid = 200;
inline constexpr int AbGzipBadCrc = 201;
inline constexpr int AbGzipBadFileSize = 202;
inline constexpr int AbTarInvalid = 220;
inline constexpr int AbTarNameTooLong = 221;
inline constexpr int AbTarLinkNameTooLong = 222;
inline constexpr int AbTarUnsupportedOperation = 223;

// The text of an error code, as the table holds it (placeholders %d and %s unformatted);
// "" for a code the table does not hold.
const char* ErrorCodeText(int code);

// The texts of codes whose message has placeholders, filled in: each %d takes the next number,
// each %s the next text, in order.
std::string FormatErrorText(int code, std::int64_t number);
std::string FormatErrorText(int code, const std::string& text);
std::string FormatErrorText(int code, std::int64_t number, const std::string& text);

// The engine's base exception: a message and a 32-bit error code (0 when raised with a literal
// message).
class EAbException : public Exception {
 public:
  explicit EAbException(std::string message, std::int32_t error_code = 0)
      : Exception(std::move(message)), error_code_(error_code) {}
  std::int32_t ErrorCode() const { return error_code_; }

 private:
  std::int32_t error_code_;
};

// "Invalid Stream". Carries an inner exception, which no raise site of the engine fills.
class EAbBadStream : public EAbException {
 public:
  EAbBadStream();
  explicit EAbBadStream(std::exception_ptr inner_exception);
  const std::exception_ptr& InnerException() const { return inner_exception_; }

 private:
  std::exception_ptr inner_exception_;
};

// Family bases: every format's errors derive from one of them, so a caller can catch a family.
class EAbZipException : public EAbException {
 public:
  using EAbException::EAbException;
};
class EAbCabException : public EAbException {
 public:
  using EAbException::EAbException;
};
class EAbTarException : public EAbException {
 public:
  using EAbException::EAbException;
};
class EAbGzipException : public EAbException {
 public:
  using EAbException::EAbException;
};

// Classes of one fixed failure, each with the code and text of the table.
class EAbFileNotFound : public EAbException {
 public:
  EAbFileNotFound();
};
class EAbNoArchive : public EAbException {
 public:
  EAbNoArchive();
};
class EAbUserAbort : public EAbException {
 public:
  EAbUserAbort();
};
// An update that would not wait for another process's update of the same archive.
class EAbArchiveLocked : public EAbException {
 public:
  explicit EAbArchiveLocked(const std::string& archive_name);
};
class EAbNoSuchDirectory : public EAbException {
 public:
  EAbNoSuchDirectory();
};
class EAbUnhandledType : public EAbException {
 public:
  EAbUnhandledType();
};
class EAbSpanningNotSupported : public EAbException {
 public:
  EAbSpanningNotSupported();
};

class EAbZipBadSpanStream : public EAbZipException {
 public:
  EAbZipBadSpanStream();
};
class EAbZipBadCRC : public EAbZipException {
 public:
  EAbZipBadCRC();
};
class EAbZipAuthenticationFailed : public EAbZipException {
 public:
  EAbZipAuthenticationFailed();
};
class EAbZipInvalid : public EAbZipException {
 public:
  EAbZipInvalid();
  // "Damaged ZIP archive: " and what exactly is wrong and where, for a file that is a ZIP
  // archive but cannot be read as one (code AbNotZipFile all the same).
  explicit EAbZipInvalid(const std::string& cause);
};
class EAbZipInvalidFactor : public EAbZipException {
 public:
  EAbZipInvalidFactor();
};
class EAbZipInvalidLFH : public EAbZipException {
 public:
  EAbZipInvalidLFH();
  // "Invalid Local File Header entry: " and the field that disagrees, where.
  explicit EAbZipInvalidLFH(const std::string& cause);
};
class EAbZipInvalidMethod : public EAbZipException {
 public:
  EAbZipInvalidMethod();
};
class EAbZipInvalidPassword : public EAbZipException {
 public:
  EAbZipInvalidPassword();
};
class EAbZipNoExtraction : public EAbZipException {
 public:
  EAbZipNoExtraction();
};
class EAbZipNoInsertion : public EAbZipException {
 public:
  EAbZipNoInsertion();
};
class EAbZipSpanOverwrite : public EAbZipException {
 public:
  EAbZipSpanOverwrite();
};
class EAbZipVersion : public EAbZipException {
 public:
  EAbZipVersion();
};
class EAbReadError : public EAbZipException {
 public:
  EAbReadError();
};
// A name, extra block or comment over 65,535 bytes, which no ZIP header can hold.
class EAbZipFieldTooLong : public EAbZipException {
 public:
  EAbZipFieldTooLong();
};
class EAbBBSSeekOutsideBuffer : public EAbZipException {
 public:
  EAbBBSSeekOutsideBuffer();
};
class EAbBBSInvalidOrigin : public EAbZipException {
 public:
  EAbBBSInvalidOrigin();
};

class EAbNoCabinetDll : public EAbCabException {
 public:
  EAbNoCabinetDll();
};

class EAbGzipBadCRC : public EAbGzipException {
 public:
  EAbGzipBadCRC();
};
class EAbGzipBadFileSize : public EAbGzipException {
 public:
  EAbGzipBadFileSize();
};
class EAbGzipInvalid : public EAbGzipException {
 public:
  EAbGzipInvalid();
};

class EAbTarInvalid : public EAbTarException {
 public:
  EAbTarInvalid();
  // "Invalid Tar: " and what exactly is wrong, for the failures a user must be able to locate.
  explicit EAbTarInvalid(const std::string& cause);
};
class EAbTarBadFileName : public EAbTarException {
 public:
  EAbTarBadFileName();
};
class EAbTarBadOp : public EAbTarException {
 public:
  EAbTarBadOp();
};

// Failures of the swap file behind the virtual memory stream, and of the bit-bucket stream,
// whose messages name the value or file concerned.
class EAbVMSInvalidOrigin : public EAbZipException {
 public:
  explicit EAbVMSInvalidOrigin(int origin);
};
class EAbVMSErrorOpenSwap : public EAbZipException {
 public:
  explicit EAbVMSErrorOpenSwap(const std::string& swap_file_name);
};
class EAbVMSSeekFail : public EAbZipException {
 public:
  explicit EAbVMSSeekFail(const std::string& swap_file_name);
};
class EAbVMSReadFail : public EAbZipException {
 public:
  EAbVMSReadFail(std::int64_t count, const std::string& swap_file_name);
};
class EAbVMSWriteFail : public EAbZipException {
 public:
  EAbVMSWriteFail(std::int64_t count, const std::string& swap_file_name);
};
class EAbBBSReadTooManyBytes : public EAbZipException {
 public:
  explicit EAbBBSReadTooManyBytes(std::int64_t count);
};

// What the item-failure event reports about a caught exception.
enum TAbErrorClass : std::uint8_t {
  ecRizozoza,    // an engine exception; the code is its ErrorCode
  ecInOutError,  // a failed system call; the code is its error number
  ecFilerError,  // a stream moved fewer bytes than required
  ecFileCreateError,
  ecFileOpenError,
  ecCabError,  // cabinet errors; nothing here produces it
  ecOther,     // anything else, code 0
};

struct ConvertedException {
  TAbErrorClass error_class = ecOther;
  int error_code = 0;
};

// The error class and code of a caught exception, for the item-failure event.
ConvertedException ConvertException(const std::exception& exception);

}  // namespace kovlin
