/*
 * Out-of-line constructors for the two exceptions that carry extra data: an errno rendered through
 * strerror, or the place of a failed check.
 */
#include "platform/exceptions.h"

#include <cstring>

namespace kovlin {

IoError::IoError(int error_number, const std::string& what)
    : Exception(what + ": " + std::strerror(error_number)), error_number_(error_number) {}

AssertionFailure::AssertionFailure(std::string message, const char* file, unsigned line)
    : Exception(std::move(message)), file_(file), line_(line) {}

}  // namespace kovlin
