/*
 * Checks the engine's error layer. Each exception class is raised with its fixed numeric code and
 * message and falls in the expected family. The code table maps codes to texts and fills their
 * placeholders. ConvertException maps any std::exception to an error class and a code. The
 * kFixedErrors table drives two tests: one throws each row and inspects the caught EAbException,
 * and the other compares row messages with ErrorCodeText.
 */
#include "archive/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>

namespace kovlin {
namespace {

// Engine stands for classes deriving from none of the four format bases; the other values name one
// base each.
enum class Family { Engine, Zip, Cab, Tar, Gzip };

// One expected exception. raise throws it, so the test can catch it through the EAbException base
// and compare code, message and family.
struct FixedError {
  const char* name;
  std::function<void()> raise;
  Family family;
  int code;
  const char* message;
};

// Builds a thrower for classes with a default constructor. Classes that take arguments use inline
// lambdas at the end of the table instead.
template <typename E>
std::function<void()> Raise() {
  return [] { throw E(); };
}

// The message column must equal what() exactly. For the classes at the end it is the table text
// with their constructor arguments filled in.
const FixedError kFixedErrors[] = {
    {"EAbBadStream", Raise<EAbBadStream>(), Family::Engine, 17, "Invalid Stream"},
    {"EAbFileNotFound", Raise<EAbFileNotFound>(), Family::Engine, 21, "File not found"},
    {"EAbNoArchive", Raise<EAbNoArchive>(), Family::Engine, 23,
     "Archive does not exist - Filename is blank"},
    {"EAbUserAbort", Raise<EAbUserAbort>(), Family::Engine, 9, "Process aborted by user"},
    {"EAbNoSuchDirectory", Raise<EAbNoSuchDirectory>(), Family::Engine, 15,
     "Directory does not exist"},
    {"EAbUnhandledType", Raise<EAbUnhandledType>(), Family::Engine, 28, "Unhandled Archive Type"},
    {"EAbSpanningNotSupported", Raise<EAbSpanningNotSupported>(), Family::Engine, 29,
     "Spanning not supported by this Archive type"},
    {"EAbZipBadSpanStream", Raise<EAbZipBadSpanStream>(), Family::Zip, 11,
     "Spanned archives must be opened as file streams"},
    {"EAbZipBadCRC", Raise<EAbZipBadCRC>(), Family::Zip, 19, "Failed CRC Check"},
    {"EAbZipAuthenticationFailed", Raise<EAbZipAuthenticationFailed>(), Family::Zip, 31,
     "Failed authentication check - the data is damaged or was altered"},
    {"EAbZipInvalid", Raise<EAbZipInvalid>(), Family::Zip, 24, "Invalid file - not a PKZip file"},
    {"EAbZipInvalidFactor", Raise<EAbZipInvalidFactor>(), Family::Zip, 6, "Invalid Reduce Factor"},
    {"EAbZipInvalidLFH", Raise<EAbZipInvalidLFH>(), Family::Zip, 22,
     "Invalid Local File Header entry"},
    {"EAbZipInvalidMethod", Raise<EAbZipInvalidMethod>(), Family::Zip, 2,
     "Cannot extract file - unsupported compression method"},
    {"EAbZipInvalidPassword", Raise<EAbZipInvalidPassword>(), Family::Zip, 4,
     "Cannot extract file - invalid password"},
    {"EAbZipNoExtraction", Raise<EAbZipNoExtraction>(), Family::Zip, 3,
     "Cannot extract file - no extraction support provided"},
    {"EAbZipNoInsertion", Raise<EAbZipNoInsertion>(), Family::Zip, 5,
     "Cannot insert file - no insertion support provided"},
    {"EAbZipSpanOverwrite", Raise<EAbZipSpanOverwrite>(), Family::Zip, 12,
     "Cannot update an existing spanned disk set"},
    {"EAbZipVersion", Raise<EAbZipVersion>(), Family::Zip, 1,
     "Cannot extract file - newer version required"},
    {"EAbReadError", Raise<EAbReadError>(), Family::Zip, 25, "Error reading archive"},
    {"EAbZipFieldTooLong", Raise<EAbZipFieldTooLong>(), Family::Zip, 30,
     "Name, extra field or comment too long - a ZIP header holds 65535 bytes"},
    {"EAbBBSSeekOutsideBuffer", Raise<EAbBBSSeekOutsideBuffer>(), Family::Zip, 41,
     "BBS: New position is outside the buffer"},
    {"EAbBBSInvalidOrigin", Raise<EAbBBSInvalidOrigin>(), Family::Zip, 42,
     "BBS: Invalid Origin value"},
    {"EAbNoCabinetDll", Raise<EAbNoCabinetDll>(), Family::Cab, 50, "Cannot load cabinet.dll"},
    {"EAbGzipBadCRC", Raise<EAbGzipBadCRC>(), Family::Gzip, 201, "Bad CRC"},
    {"EAbGzipBadFileSize", Raise<EAbGzipBadFileSize>(), Family::Gzip, 202, "Bad File Size"},
    {"EAbGzipInvalid", Raise<EAbGzipInvalid>(), Family::Gzip, 200, "Invalid Gzip"},
    {"EAbTarInvalid", Raise<EAbTarInvalid>(), Family::Tar, 220, "Invalid Tar"},
    {"EAbTarBadFileName", Raise<EAbTarBadFileName>(), Family::Tar, 221, "File name too long"},
    {"EAbTarBadOp", Raise<EAbTarBadOp>(), Family::Tar, 223, "Unsupported Operation"},
    // Classes whose messages are filled in from their arguments.
    {"EAbVMSInvalidOrigin", [] { throw EAbVMSInvalidOrigin(7); }, Family::Zip, 101,
     "VMS: invalid origin 7, should be 0, 1, 2"},
    {"EAbVMSErrorOpenSwap", [] { throw EAbVMSErrorOpenSwap("/tmp/VMS1.TMP"); }, Family::Zip, 102,
     "VMS: Cannot open swap file /tmp/VMS1.TMP"},
    {"EAbVMSSeekFail", [] { throw EAbVMSSeekFail("VMS1.TMP"); }, Family::Zip, 103,
     "VMS: Failed to seek in swap file VMS1.TMP"},
    {"EAbVMSReadFail", [] { throw EAbVMSReadFail(512, "VMS1.TMP"); }, Family::Zip, 104,
     "VMS: Failed to read 512 bytes from swap file VMS1.TMP"},
    {"EAbVMSWriteFail", [] { throw EAbVMSWriteFail(4096, "VMS2.TMP"); }, Family::Zip, 105,
     "VMS: Failed to write 4096 bytes to swap file VMS2.TMP"},
    {"EAbBBSReadTooManyBytes", [] { throw EAbBBSReadTooManyBytes(70000); }, Family::Zip, 40,
     "BBS: request to read too many bytes [70000]"},
};

// Membership is tested with dynamic_cast to each family base. Engine is the complement, so a class
// deriving from any format base fails it. The final false is reached only for a value outside the
// enum.
bool InFamily(const EAbException& e, Family family) {
  switch (family) {
    case Family::Engine:
      return dynamic_cast<const EAbZipException*>(&e) == nullptr &&
             dynamic_cast<const EAbCabException*>(&e) == nullptr &&
             dynamic_cast<const EAbTarException*>(&e) == nullptr &&
             dynamic_cast<const EAbGzipException*>(&e) == nullptr;
    case Family::Zip:
      return dynamic_cast<const EAbZipException*>(&e) != nullptr;
    case Family::Cab:
      return dynamic_cast<const EAbCabException*>(&e) != nullptr;
    case Family::Tar:
      return dynamic_cast<const EAbTarException*>(&e) != nullptr;
    case Family::Gzip:
      return dynamic_cast<const EAbGzipException*>(&e) != nullptr;
  }
  return false;
}

// Each row is thrown and caught as EAbException; ErrorCode, what() and Message() must all agree
// with the row, and the family and platform base must match.
TEST(EngineErrors, EachClassCarriesItsCodeMessageAndFamily) {
  for (const FixedError& row : kFixedErrors) {
    SCOPED_TRACE(row.name);
    try {
      row.raise();
      // ADD_FAILURE records the error without leaving the loop, so the remaining rows are still
      // checked.
      ADD_FAILURE() << "nothing raised";
    } catch (const EAbException& e) {
      EXPECT_EQ(e.ErrorCode(), row.code);
      EXPECT_STREQ(e.what(), row.message);
      EXPECT_EQ(e.Message(), row.message);
      EXPECT_TRUE(InFamily(e, row.family));
      // Every engine exception is also a platform exception, so a catch of the base sees it.
      EXPECT_NE(dynamic_cast<const Exception*>(&e), nullptr);
    }
  }
}

// Rows whose code-table text contains "%" are skipped: their messages are formatted from arguments
// and cannot equal the raw template.
TEST(EngineErrors, ClassesWithoutPlaceholdersCarryTheirCodeTableText) {
  for (const FixedError& row : kFixedErrors) {
    if (std::string(ErrorCodeText(row.code)).find('%') != std::string::npos) continue;
    EXPECT_STREQ(ErrorCodeText(row.code), row.message) << row.name;
  }
}

// A plain EAbException keeps the literal text given at the raise site and code 0. A coded
// exception built from ErrorCodeText carries that code, which is 14 for AbStreamWriteError.
TEST(EngineErrors, PlainEngineExceptionTakesTheMessageOfTheRaiseSite) {
  const EAbException plain("Error creating Log File");
  EXPECT_STREQ(plain.what(), "Error creating Log File");
  EXPECT_EQ(plain.ErrorCode(), 0);

  const EAbZipException coded(ErrorCodeText(AbStreamWriteError), AbStreamWriteError);
  EXPECT_STREQ(coded.what(), "Stream write error");
  EXPECT_EQ(coded.ErrorCode(), 14);
}

// EAbBadStream optionally holds an std::exception_ptr. It is null by default; when set, rethrowing
// it yields the original exception, and the code stays 17.
TEST(EngineErrors, BadStreamKeepsItsInnerException) {
  EXPECT_FALSE(EAbBadStream().InnerException());

  const EAbBadStream wrapped(std::make_exception_ptr(std::runtime_error("inner")));
  ASSERT_TRUE(wrapped.InnerException());
  try {
    std::rethrow_exception(wrapped.InnerException());
  } catch (const std::runtime_error& inner) {
    EXPECT_STREQ(inner.what(), "inner");
  }
  EXPECT_EQ(wrapped.ErrorCode(), 17);
}

// These are codes that no class in kFixedErrors covers. Templates such as the one for
// AbBbsWriteTooManyBytes are stored with the "%d" unfilled.
TEST(ErrorCodeTable, RowsHoldTheirTexts) {
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {AbDuplicateName, "Cannot insert file - duplicates stored name"},
      {AbInsertUnsupportedMethod, "Cannot insert file - unsupported compression method"},
      {AbArchiveBusy, "Archive is busy - cannot process new requests"},
      {AbSpanSelfExtracting, "Cannot make a self-extracting spanned disk set"},
      {AbStreamWriteError, "Stream write error"},
      {AbInflateBlockError, "Cannot inflate block"},
      {AbTruncateError, "Error truncating Zip File"},
      {AbStubNotExecutable, "Stub must be an executable"},
      {AbInvalidItemIndex, "Invalid archive item index"},
      {AbInvalidSizeThreshold, "Invalid archive size threshold"},
      {AbSpanningNotSupported, "Spanning not supported by this Archive type"},
      {AbBbsWriteTooManyBytes, "BBS: request to write too many bytes [%d]"},
      {AbCabOpenFile, "FCI cannot open file"},
      {AbCabEnumerateFiles, "FDI cannot enumerate files"},
      {AbNotCabFile, "Invalid file - not a cabinet file"},
      {AbSlidingWriteNotAtEnd, "TabSlidingWindowStream.Write: Not at end of stream"},
      {AbSlidingInvalidPosition, "TabSlidingWindowStream.Seek: invalid new position"},
      {AbVmsReadTooManyBytes, "VMS: request to read too many bytes [%d]"},
      {AbVmsWriteTooManyBytes, "VMS: request to write too many bytes [%d]"},
      {AbTarLinkNameTooLong, "Symbolic link path too long"},
  };
  for (const auto& row : rows) EXPECT_STREQ(ErrorCodeText(row.code), row.text) << row.code;
}

// Codes from -10 to 1000 are scanned, and any code with non-empty text is counted. Unknown codes
// give an empty string, so dereferencing the first character is valid for every code. The listed
// gaps return "".
TEST(ErrorCodeTable, HoldsSixtyNineCodesAndNothingElse) {
  std::set<int> codes;
  for (int code = -10; code <= 1000; ++code) {
    if (*ErrorCodeText(code) != '\0') codes.insert(code);
  }
  EXPECT_EQ(codes.size(), 69u);
  for (int unused : {0, 32, 39, 44, 65, 85, 99, 107, 203, 219, 224}) {
    EXPECT_STREQ(ErrorCodeText(unused), "") << unused;
  }
}

// Placeholders are filled left to right. A 64-bit value such as 3000000000 is printed whole, and
// -1 keeps its sign.
TEST(ErrorCodeTable, FormatsPlaceholdersInOrder) {
  EXPECT_EQ(FormatErrorText(AbVmsWriteTooManyBytes, 3000000000LL),
            "VMS: request to write too many bytes [3000000000]");
  EXPECT_EQ(FormatErrorText(AbVmsInvalidOrigin, -1), "VMS: invalid origin -1, should be 0, 1, 2");
  // A file name holding a placeholder of its own is taken literally.
  EXPECT_EQ(FormatErrorText(AbVmsReadFail, 1, "%d%s.TMP"),
            "VMS: Failed to read 1 bytes from swap file %d%s.TMP");
}

// The error classes keep fixed numeric values from 0 to 6.
TEST(ErrorClasses, KeepTheirOrder) {
  EXPECT_EQ(ecRizozoza, 0);
  EXPECT_EQ(ecInOutError, 1);
  EXPECT_EQ(ecFilerError, 2);
  EXPECT_EQ(ecFileCreateError, 3);
  EXPECT_EQ(ecFileOpenError, 4);
  EXPECT_EQ(ecCabError, 5);
  EXPECT_EQ(ecOther, 6);
}

// Engine exceptions, including the ZIP family and formatted ones, map to ecRizozoza with their own
// code. IoError maps to ecInOutError with its number, e.g. 28. Stream, open and create errors get
// their own classes with code 0. Everything else, including the platform base and the standard
// library, becomes ecOther with 0.
TEST(ConvertException, GivesEachKindOfExceptionItsClassAndCode) {
  const struct {
    const char* name;
    std::function<void()> raise;
    TAbErrorClass error_class;
    int error_code;
  } cases[] = {
      {"user abort", [] { throw EAbUserAbort(); }, ecRizozoza, 9},
      {"engine, literal message", [] { throw EAbException("Path not found"); }, ecRizozoza, 0},
      {"ZIP family", [] { throw EAbZipBadCRC(); }, ecRizozoza, 19},
      {"formatted", [] { throw EAbVMSReadFail(512, "VMS1.TMP"); }, ecRizozoza, 104},
      {"I/O error", [] { throw IoError(28, "write"); }, ecInOutError, 28},
      {"stream error", [] { throw StreamError("Stream read error"); }, ecFilerError, 0},
      {"file open error", [] { throw FileOpenError("a.txt"); }, ecFileOpenError, 0},
      {"file create error", [] { throw FileCreateError("a.zip"); }, ecFileCreateError, 0},
      // The codec's abort derives from the platform base, not from the engine's class.
      {"platform base", [] { throw Exception("Process aborted by user"); }, ecOther, 0},
      {"conversion error", [] { throw ConversionError("bad date"); }, ecOther, 0},
      {"standard library", [] { throw std::runtime_error("boom"); }, ecOther, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
    } catch (const std::exception& e) {
      // Each case throws, so conversion always runs. It is reached through a std::exception
      // reference, so ConvertException has to tell the kinds apart by the object's dynamic type.
      const ConvertedException converted = ConvertException(e);
      EXPECT_EQ(converted.error_class, c.error_class);
      EXPECT_EQ(converted.error_code, c.error_code);
    }
  }
}

}  // namespace
}  // namespace kovlin
