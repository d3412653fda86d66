// How a command that ran to its end fails when some of its items failed: the engine reports a
// failed item only through the components' item-failure event and goes on, so the command
// itself would otherwise end with its success text.
#pragma once

#include <stdexcept>
#include <string>

#include "components/base_browser.h"

namespace kovlin {

// What an item's failure means, in words: the message of the exception behind it where there
// is one (it carries the system's reason), else what its class and code say.
std::string ItemFailureReason(TAbErrorClass error_class, int error_code,
                              const std::string& message);

// The failure of a command some of whose items failed. Its message names the first failed item
// and its reason, and how many failed when more than one did: "a.txt: File not found" or
// "a.txt: File not found (3 items failed)". The name is kept as the archive holds it; a front
// end escapes the message as it shows it (see PrintableText).
class ItemsFailedError : public std::runtime_error {
 public:
  explicit ItemsFailedError(const TAbBaseBrowser::ItemFailures& failures);
  int Count() const { return count_; }

 private:
  int count_;
};

}  // namespace kovlin
