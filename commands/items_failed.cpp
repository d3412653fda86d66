/*
 * Builds the message of ItemsFailedError from the first failed item: its name, or "?" when the
 * name is empty, then its reason, then the count when more than one failed. ItemFailureReason
 * prefers the message the failure carried and otherwise turns its class and code into words.
 */
#include "commands/items_failed.h"

#include <cstring>

#include "archive/errors.h"

namespace kovlin {
namespace {

std::string MessageOf(const TAbBaseBrowser::ItemFailures& failures) {
  std::string text = failures.first_name.empty() ? std::string("?") : failures.first_name;
  text += ": ";
  text += ItemFailureReason(failures.first_class, failures.first_code, failures.first_message);
  // A count of 3 gives "a.txt: reason (3 items failed)"; a single failure adds nothing.
  if (failures.count > 1) text += " (" + std::to_string(failures.count) + " items failed)";
  return text;
}

}  // namespace

std::string ItemFailureReason(TAbErrorClass error_class, int error_code,
                              const std::string& message) {
  if (!message.empty()) return message;
  switch (error_class) {
    case ecRizozoza: {
      const char* text = ErrorCodeText(error_code);
      // A code with no text, or with empty text, reads as "error N".
      return text != nullptr && *text != '\0' ? std::string(text)
                                              : "error " + std::to_string(error_code);
    }
    case ecInOutError:
      // For this class the code is read as a system error number.
      return std::strerror(error_code);
    case ecFilerError:
      return "the data could not be read or written in full";
    case ecFileCreateError:
      return "the file could not be created";
    case ecFileOpenError:
      return "the file could not be opened or read";
    // These classes, and any class not listed, fall through to "failed".
    case ecCabError:
    case ecOther:
      break;
  }
  return "failed";
}

ItemsFailedError::ItemsFailedError(const TAbBaseBrowser::ItemFailures& failures)
    : std::runtime_error(MessageOf(failures)), count_(failures.count) {}

}  // namespace kovlin
