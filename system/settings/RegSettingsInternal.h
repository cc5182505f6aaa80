// Helpers shared by the settings classes' sources; not part of the library's face.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/OrvelRegistry.h"

namespace orvel::settings {

// False for a null or invalid wide text.
bool ToUtf8(const wchar_t* wide, std::string& utf8);
platform::registry::Hive HiveOf(bool bMachine);

}  // namespace orvel::settings
