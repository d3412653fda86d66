// What a progress display offers the components: they show a percentage on it and reset it at
// the start of each item. The components share ownership of an assigned meter, so a meter
// lives as long as any component still shows progress on it.
#pragma once

#include <cstdint>

namespace kovlin {

class IAbProgressMeter {
 public:
  virtual ~IAbProgressMeter() = default;
  virtual void ShowProgress(std::uint8_t percentage) = 0;
  virtual void ResetMeter() = 0;
};

}  // namespace kovlin
