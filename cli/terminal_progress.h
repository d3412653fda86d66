// A progress bar on standard error: the whole operation's percentage as a bar, the current
// item's beside it. Drawn only when standard error is a terminal; redrawn only when a number
// changes.
#pragma once

#include <cstdint>
#include <memory>

#include "components/progress_meter.h"

namespace kovlin::cli {

class TerminalProgress {
 public:
  // Whether standard error is a terminal: the bar is worth drawing.
  static bool Wanted();

  TerminalProgress();
  // Clears the bar's line.
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  // The meters to hand to a component.
  std::shared_ptr<IAbProgressMeter> OverallMeter();
  std::shared_ptr<IAbProgressMeter> ItemMeter();

  // Erases the bar so that a message can take its line; the next change draws it again.
  void Clear();

 private:
  class Meter;
  void Draw();

  std::shared_ptr<Meter> overall_;
  std::shared_ptr<Meter> item_;
  int drawn_overall_ = -1;
  int drawn_item_ = -1;
  bool visible_ = false;
};

}  // namespace kovlin::cli
