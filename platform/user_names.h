// The system's user and group databases, by name and by number: what archives that record
// owners by name (as tar does) need to restore and to record them.
#pragma once

#include <optional>
#include <string>

namespace kovlin {

// The number of the user or group of that name; nothing for an empty or unknown name.
std::optional<unsigned> UserIdOfName(const std::string& name);
std::optional<unsigned> GroupIdOfName(const std::string& name);

// The name of the user or group of that number; empty when the system knows none.
std::string UserNameOf(unsigned uid);
std::string GroupNameOf(unsigned gid);

}  // namespace kovlin
