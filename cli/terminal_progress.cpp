/*
 * Draws one stderr line, rewritten in place after a carriage return, from two Meter objects: one
 * for the whole operation and one for the current item. Each Meter stores its own percentage and
 * calls its owner's Draw on every update. Draw reads both numbers and writes only when one differs
 * from the last line drawn. Clear blanks the line and forgets the drawn numbers, so the next
 * update draws again.
 */
#include "cli/terminal_progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace kovlin::cli {
namespace {

constexpr int kBarWidth = 40;

}  // namespace

class TerminalProgress::Meter : public IAbProgressMeter {
 public:
  explicit Meter(TerminalProgress& owner) : owner_(owner) {}
  void ShowProgress(std::uint8_t percentage) override {
    // Clamps out-of-range input, so the bar never gets more than kBarWidth filled cells.
    percent_ = percentage > 100 ? 100 : percentage;
    owner_.Draw();
  }
  void ResetMeter() override {
    percent_ = 0;
    owner_.Draw();
  }
  int Percent() const { return percent_; }

 private:
  TerminalProgress& owner_;
  int percent_ = 0;
};

bool TerminalProgress::Wanted() { return ::isatty(STDERR_FILENO) == 1; }

TerminalProgress::TerminalProgress()
    : overall_(std::make_shared<Meter>(*this)), item_(std::make_shared<Meter>(*this)) {}

TerminalProgress::~TerminalProgress() { Clear(); }

std::shared_ptr<IAbProgressMeter> TerminalProgress::OverallMeter() { return overall_; }
std::shared_ptr<IAbProgressMeter> TerminalProgress::ItemMeter() { return item_; }

void TerminalProgress::Clear() {
  if (!visible_) return;
  // The 64 spaces cover a full drawn line of 58 characters: 1 + 40 + 1 + 1 + 4 + 7 + 4.
  std::fprintf(stderr, "\r%*s\r", kBarWidth + 24, "");
  std::fflush(stderr);
  visible_ = false;
  drawn_overall_ = -1;
  drawn_item_ = -1;
}

void TerminalProgress::Draw() {
  const int overall = overall_->Percent();
  const int item = item_->Percent();
  if (visible_ && overall == drawn_overall_ && item == drawn_item_) return;
  // Integer division: 37% fills 37*40/100 = 14 cells, and 100% fills all 40.
  const int filled = overall * kBarWidth / 100;
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
  std::fprintf(stderr, "\r[%s] %3d%%  item %3d%%", bar.c_str(), overall, item);
  std::fflush(stderr);
  visible_ = true;
  drawn_overall_ = overall;
  drawn_item_ = item;
}

}  // namespace kovlin::cli
