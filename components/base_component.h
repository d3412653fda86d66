// The root of the archive components, and the events they raise. A component's events name the
// component as their sender; the disk and image requests are handed on to the archive as they
// are and name the archive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/archive_item.h"
#include "archive/archive_types.h"
#include "archive/errors.h"

namespace kovlin {

class TAbBaseComponent;

using TAbComponentEvent = std::function<void(TAbBaseComponent* sender)>;
using TAbComponentProgressEvent =
    std::function<void(TAbBaseComponent* sender, std::uint8_t progress, bool& abort)>;
using TAbComponentItemProgressEvent = std::function<void(
    TAbBaseComponent* sender, TAbArchiveItem* item, std::uint8_t progress, bool& abort)>;
using TAbComponentItemConfirmEvent = std::function<void(
    TAbBaseComponent* sender, TAbArchiveItem* item, TAbProcessType process_type, bool& confirm)>;
using TAbComponentConfirmEvent = std::function<void(TAbBaseComponent* sender, bool& confirm)>;
using TAbComponentItemFailureEvent =
    std::function<void(TAbBaseComponent* sender, TAbArchiveItem* item, TAbProcessType process_type,
                       TAbErrorClass error_class, int error_code)>;
using TAbComponentNeedPasswordEvent =
    std::function<void(TAbBaseComponent* sender, std::string& new_password)>;

class TAbBaseComponent {
 public:
  TAbBaseComponent() = default;
  virtual ~TAbBaseComponent() = default;
  TAbBaseComponent(const TAbBaseComponent&) = delete;
  TAbBaseComponent& operator=(const TAbBaseComponent&) = delete;

  // Fixed; setting it changes nothing.
  std::string Version() const { return "5.0"; }
  void SetVersion(const std::string&) {}
};

}  // namespace kovlin
