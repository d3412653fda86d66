/*
 * Maps each error code to its message text and builds the engine's exception messages from that
 * table. ErrorCodeText searches the table row by row, and FormatErrorText fills the %d and %s
 * placeholders of a row through Substitute. The exception constructors take their code and text
 * from the same table. Some use the text as it stands; others add a cause, archive name, count or
 * file name. ConvertException turns any caught std::exception into an error class and code by
 * trying the engine's, I/O and stream exception types in a fixed order.
 */
#include "archive/errors.h"

#include <array>
#include <initializer_list>

namespace kovlin {
namespace {

// One table row: a code and its message, which may hold %d or %s placeholders for FormatErrorText
// to fill.
struct CodeText {
  int code;
  const char* text;
};

// The count 69 must match the rows listed. One row more fails to compile. One row fewer leaves a
// trailing row of code 0 and null text, which follows code 223 and so fails the static_assert
// below.
constexpr std::array<CodeText, 69> kCodeTexts{{
    {AbNewerVersionRequired, "Cannot extract file - newer version required"},
    {AbExtractUnsupportedMethod, "Cannot extract file - unsupported compression method"},
    {AbNoExtractionSupport, "Cannot extract file - no extraction support provided"},
    {AbInvalidPassword, "Cannot extract file - invalid password"},
    {AbNoInsertionSupport, "Cannot insert file - no insertion support provided"},
    {AbInvalidReduceFactor, "Invalid Reduce Factor"},
    {AbDuplicateName, "Cannot insert file - duplicates stored name"},
    {AbInsertUnsupportedMethod, "Cannot insert file - unsupported compression method"},
    {AbUserAbort, "Process aborted by user"},
    {AbArchiveBusy, "Archive is busy - cannot process new requests"},
    {AbSpanNeedsFileStream, "Spanned archives must be opened as file streams"},
    {AbSpanOverwrite, "Cannot update an existing spanned disk set"},
    {AbSpanSelfExtracting, "Cannot make a self-extracting spanned disk set"},
    {AbStreamWriteError, "Stream write error"},
    {AbNoSuchDirectory, "Directory does not exist"},
    {AbInflateBlockError, "Cannot inflate block"},
    {AbInvalidStream, "Invalid Stream"},
    {AbTruncateError, "Error truncating Zip File"},
    {AbBadCrc, "Failed CRC Check"},
    {AbStubNotExecutable, "Stub must be an executable"},
    {AbFileNotFound, "File not found"},
    {AbInvalidLocalHeader, "Invalid Local File Header entry"},
    {AbNoArchive, "Archive does not exist - Filename is blank"},
    {AbNotZipFile, "Invalid file - not a PKZip file"},
    {AbReadError, "Error reading archive"},
    {AbInvalidItemIndex, "Invalid archive item index"},
    {AbInvalidSizeThreshold, "Invalid archive size threshold"},
    {AbUnhandledType, "Unhandled Archive Type"},
    {AbSpanningNotSupported, "Spanning not supported by this Archive type"},
    {AbZipFieldTooLong, "Name, extra field or comment too long - a ZIP header holds 65535 bytes"},
    {AbAuthenticationFailed, "Failed authentication check - the data is damaged or was altered"},
    {AbBbsReadTooManyBytes, "BBS: request to read too many bytes [%d]"},
    {AbBbsSeekOutsideBuffer, "BBS: New position is outside the buffer"},
    {AbBbsInvalidOrigin, "BBS: Invalid Origin value"},
    {AbBbsWriteTooManyBytes, "BBS: request to write too many bytes [%d]"},
    {AbNoCabinetDll, "Cannot load cabinet.dll"},
    {AbCabOpenFile, "FCI cannot open file"},
    {AbCabReadFile, "FCI cannot read file"},
    {AbCabWriteFile, "FCI cannot write file"},
    {AbCabCloseFile, "FCI close file error"},
    {AbCabSeekFile, "FCI file seek error"},
    {AbCabDeleteFile, "FCI file delete error"},
    {AbCabAddFile, "FCI cannot add file"},
    {AbCabCreateWriteContext, "FCI cannot create context"},
    {AbCabFlushCabinet, "FCI cannot flush cabinet"},
    {AbCabFlushFolder, "FCI cannot flush folder"},
    {AbCabEnumerateFiles, "FDI cannot enumerate files"},
    {AbCabCreateReadContext, "FDI cannot create context"},
    {AbCabInvalidTemplate, "Invalid cab file template"},
    {AbNotCabFile, "Invalid file - not a cabinet file"},
    {AbSlidingWriteNotAtEnd, "TabSlidingWindowStream.Write: Not at end of stream"},
    {AbSlidingChunkSeekFailed, "TabSlidingWindowStream.bsWriteChunk: seek failed"},
    {AbSlidingChunkWriteFailed, "TabSlidingWindowStream.bsWriteChunk: write failed"},
    {AbSlidingInvalidOrigin, "TabSlidingWindowStream.Seek: invalid origin"},
    {AbSlidingInvalidPosition, "TabSlidingWindowStream.Seek: invalid new position"},
    {AbVmsReadTooManyBytes, "VMS: request to read too many bytes [%d]"},
    {AbVmsInvalidOrigin, "VMS: invalid origin %d, should be 0, 1, 2"},
    {AbVmsOpenSwap, "VMS: Cannot open swap file %s"},
    {AbVmsSeekFail, "VMS: Failed to seek in swap file %s"},
    {AbVmsReadFail, "VMS: Failed to read %d bytes from swap file %s"},
    {AbVmsWriteFail, "VMS: Failed to write %d bytes to swap file %s"},
    {AbVmsWriteTooManyBytes, "VMS: request to write too many bytes [%d]"},
    {AbGzipInvalid, "Invalid Gzip"},
    {AbGzipBadCrc, "Bad CRC"},
    {AbGzipBadFileSize, "Bad File Size"},
    {AbTarInvalid, "Invalid Tar"},
    {AbTarNameTooLong, "File name too long"},
    {AbTarLinkNameTooLong, "Symbolic link path too long"},
    {AbTarUnsupportedOperation, "Unsupported Operation"},
}};

// Constexpr so the static_assert can run it while compiling. Strictly ascending codes also rule
// out a code listed twice, so ErrorCodeText's first match is the only match.
constexpr bool CodesAscend() {
  // Each row is compared with the one before it, so an empty or one-row table passes.
  for (std::size_t i = 1; i < kCodeTexts.size(); ++i) {
    if (kCodeTexts[i - 1].code >= kCodeTexts[i].code) return false;
  }
  return true;
}
static_assert(CodesAscend(), "the code table lists each code once, in ascending order");

// Replaces each "%d" or "%s" of the pattern with the next argument, in order. The arguments are
// already text, so a pattern and its arguments can never disagree about types the way a printf
// format can; a placeholder without an argument stays as it is.
std::string Substitute(const char* pattern, std::initializer_list<std::string> arguments) {
  // Built one character or one argument at a time, so the pattern is only read, never changed.
  std::string result;
  // The next argument not yet used. Once all are used, later placeholders are copied as they
  // stand. For example, two placeholders and the single argument "512" give "... read 512 bytes
  // from swap file %s".
  auto next = arguments.begin();
  // The pattern must be a null-terminated string, which every table text and the "" of
  // ErrorCodeText are.
  for (const char* p = pattern; *p != '\0'; ++p) {
    // Reading p[1] is within bounds even for a trailing '%', since p[1] is then the terminator.
    // The letter only marks a placeholder; arguments are taken by position, so a text argument
    // also fills a %d. "%%d" is no escape: the first '%' is copied and "%d" is replaced.
    if (p[0] == '%' && (p[1] == 'd' || p[1] == 's') && next != arguments.end()) {
      result += *next++;
      // Steps over the 'd' or 's', so the loop's own increment moves past the whole placeholder.
      ++p;
    } else {
      result += *p;
    }
  }
  return result;
}

}  // namespace

// A linear search over the table. It does not rely on the ascending order the static_assert
// checks.
const char* ErrorCodeText(int code) {
  for (const CodeText& row : kCodeTexts) {
    if (row.code == code) return row.text;
  }
  return "";
}

// std::to_string writes the number in decimal, with '-' for a negative value. For example,
// AbVmsInvalidOrigin with 7 gives "VMS: invalid origin 7, should be 0, 1, 2".
std::string FormatErrorText(int code, std::int64_t number) {
  return Substitute(ErrorCodeText(code), {std::to_string(number)});
}

std::string FormatErrorText(int code, const std::string& text) {
  return Substitute(ErrorCodeText(code), {text});
}

// The number fills the first placeholder and the text the second. This matches the table rows
// where %d comes before %s. For example, 512 and "pages.swp" give "VMS: Failed to read 512 bytes
// from swap file pages.swp".
std::string FormatErrorText(int code, std::int64_t number, const std::string& text) {
  return Substitute(ErrorCodeText(code), {std::to_string(number), text});
}

// Takes the code and text of AbInvalidStream; without an argument the inner exception pointer
// stays empty.
EAbBadStream::EAbBadStream() : EAbException(ErrorCodeText(AbInvalidStream), AbInvalidStream) {}

// Same code and text as the default constructor, plus the inner exception moved into the member
// that InnerException returns.
EAbBadStream::EAbBadStream(std::exception_ptr inner_exception)
    : EAbException(ErrorCodeText(AbInvalidStream), AbInvalidStream),
      inner_exception_(std::move(inner_exception)) {}

// Defines a class's default constructor, which passes the table text for the code and the code
// itself to the given parent. The text becomes the std::string message that EAbException takes.
#define KOVLIN_FIXED_ERROR(name, parent, code) \
  name::name() : parent(ErrorCodeText(code), code) {}

KOVLIN_FIXED_ERROR(EAbFileNotFound, EAbException, AbFileNotFound)
KOVLIN_FIXED_ERROR(EAbNoArchive, EAbException, AbNoArchive)
EAbArchiveLocked::EAbArchiveLocked(const std::string& archive_name)
    : EAbException(
          "Cannot update \"" + archive_name + "\": the archive is being updated by another process",
          AbArchiveBusy) {}
// Unlike the fixed-text errors around it, EAbArchiveLocked builds its message from the archive
// name and reuses the code AbArchiveBusy.
KOVLIN_FIXED_ERROR(EAbUserAbort, EAbException, AbUserAbort)
KOVLIN_FIXED_ERROR(EAbNoSuchDirectory, EAbException, AbNoSuchDirectory)
KOVLIN_FIXED_ERROR(EAbUnhandledType, EAbException, AbUnhandledType)
KOVLIN_FIXED_ERROR(EAbSpanningNotSupported, EAbException, AbSpanningNotSupported)
KOVLIN_FIXED_ERROR(EAbZipBadSpanStream, EAbZipException, AbSpanNeedsFileStream)
KOVLIN_FIXED_ERROR(EAbZipBadCRC, EAbZipException, AbBadCrc)
KOVLIN_FIXED_ERROR(EAbZipAuthenticationFailed, EAbZipException, AbAuthenticationFailed)
KOVLIN_FIXED_ERROR(EAbZipInvalid, EAbZipException, AbNotZipFile)
EAbZipInvalid::EAbZipInvalid(const std::string& cause)
    : EAbZipException("Damaged ZIP archive: " + cause, AbNotZipFile) {}
// Classes with a cause constructor, such as EAbZipInvalid, also get the fixed-text default
// constructor from the macro. Both constructors keep the same code.
KOVLIN_FIXED_ERROR(EAbZipInvalidFactor, EAbZipException, AbInvalidReduceFactor)
KOVLIN_FIXED_ERROR(EAbZipInvalidLFH, EAbZipException, AbInvalidLocalHeader)
EAbZipInvalidLFH::EAbZipInvalidLFH(const std::string& cause)
    : EAbZipException(std::string(ErrorCodeText(AbInvalidLocalHeader)) + ": " + cause,
                      AbInvalidLocalHeader) {}
KOVLIN_FIXED_ERROR(EAbZipInvalidMethod, EAbZipException, AbExtractUnsupportedMethod)
KOVLIN_FIXED_ERROR(EAbZipInvalidPassword, EAbZipException, AbInvalidPassword)
KOVLIN_FIXED_ERROR(EAbZipNoExtraction, EAbZipException, AbNoExtractionSupport)
KOVLIN_FIXED_ERROR(EAbZipNoInsertion, EAbZipException, AbNoInsertionSupport)
KOVLIN_FIXED_ERROR(EAbZipSpanOverwrite, EAbZipException, AbSpanOverwrite)
KOVLIN_FIXED_ERROR(EAbZipVersion, EAbZipException, AbNewerVersionRequired)
KOVLIN_FIXED_ERROR(EAbReadError, EAbZipException, AbReadError)
KOVLIN_FIXED_ERROR(EAbZipFieldTooLong, EAbZipException, AbZipFieldTooLong)
KOVLIN_FIXED_ERROR(EAbBBSSeekOutsideBuffer, EAbZipException, AbBbsSeekOutsideBuffer)
KOVLIN_FIXED_ERROR(EAbBBSInvalidOrigin, EAbZipException, AbBbsInvalidOrigin)
KOVLIN_FIXED_ERROR(EAbNoCabinetDll, EAbCabException, AbNoCabinetDll)
KOVLIN_FIXED_ERROR(EAbGzipBadCRC, EAbGzipException, AbGzipBadCrc)
KOVLIN_FIXED_ERROR(EAbGzipBadFileSize, EAbGzipException, AbGzipBadFileSize)
KOVLIN_FIXED_ERROR(EAbGzipInvalid, EAbGzipException, AbGzipInvalid)
KOVLIN_FIXED_ERROR(EAbTarInvalid, EAbTarException, AbTarInvalid)
EAbTarInvalid::EAbTarInvalid(const std::string& cause)
    : EAbTarException(std::string(ErrorCodeText(AbTarInvalid)) + ": " + cause, AbTarInvalid) {}
KOVLIN_FIXED_ERROR(EAbTarBadFileName, EAbTarException, AbTarNameTooLong)
KOVLIN_FIXED_ERROR(EAbTarBadOp, EAbTarException, AbTarUnsupportedOperation)

#undef KOVLIN_FIXED_ERROR

EAbVMSInvalidOrigin::EAbVMSInvalidOrigin(int origin)
    : EAbZipException(FormatErrorText(AbVmsInvalidOrigin, origin), AbVmsInvalidOrigin) {}

// The file name replaces %s, giving "VMS: Cannot open swap file " followed by the name.
EAbVMSErrorOpenSwap::EAbVMSErrorOpenSwap(const std::string& swap_file_name)
    : EAbZipException(FormatErrorText(AbVmsOpenSwap, swap_file_name), AbVmsOpenSwap) {}

EAbVMSSeekFail::EAbVMSSeekFail(const std::string& swap_file_name)
    : EAbZipException(FormatErrorText(AbVmsSeekFail, swap_file_name), AbVmsSeekFail) {}

EAbVMSReadFail::EAbVMSReadFail(std::int64_t count, const std::string& swap_file_name)
    : EAbZipException(FormatErrorText(AbVmsReadFail, count, swap_file_name), AbVmsReadFail) {}

EAbVMSWriteFail::EAbVMSWriteFail(std::int64_t count, const std::string& swap_file_name)
    : EAbZipException(FormatErrorText(AbVmsWriteFail, count, swap_file_name), AbVmsWriteFail) {}

// The count replaces %d. For example, 70000 gives "BBS: request to read too many bytes [70000]".
EAbBBSReadTooManyBytes::EAbBBSReadTooManyBytes(std::int64_t count)
    : EAbZipException(FormatErrorText(AbBbsReadTooManyBytes, count), AbBbsReadTooManyBytes) {}

// The first match wins, so a class that derived from two of these would report the earlier one.
ConvertedException ConvertException(const std::exception& exception) {
  // Engine exceptions are tried first, so every EAbException, family bases included, reports the
  // code it was raised with. That code is 0 when it was raised with a literal message.
  if (const auto* engine = dynamic_cast<const EAbException*>(&exception)) {
    return {ecRizozoza, engine->ErrorCode()};
  }
  // An I/O failure reports its error number as the code.
  if (const auto* io = dynamic_cast<const IoError*>(&exception)) {
    return {ecInOutError, io->ErrorNumber()};
  }
  // These stream and file failures carry no code here, so they report 0 with their own class.
  if (dynamic_cast<const StreamError*>(&exception) != nullptr) return {ecFilerError, 0};
  if (dynamic_cast<const FileOpenError*>(&exception) != nullptr) return {ecFileOpenError, 0};
  if (dynamic_cast<const FileCreateError*>(&exception) != nullptr) return {ecFileCreateError, 0};
  // Any other std::exception reports ecOther with code 0.
  return {ecOther, 0};
}

}  // namespace kovlin
