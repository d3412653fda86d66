#include "platform/exceptions.h"

#include <cstring>

namespace kovlin {

IoError::IoError(int error_number, const std::string& what)
    : Exception(what + ": " + std::strerror(error_number)), error_number_(error_number) {}

AssertionFailure::AssertionFailure(std::string message, std::source_location where)
    : Exception(std::move(message)), file_(where.file_name()), line_(where.line()) {}

}  // namespace kovlin
