// Text that a student or the network chose, made fit for one log line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/OrvelExport.h"

namespace orvel::log {

// `text` (UTF-8, or any bytes) with everything that could end a line or pass
// for one escaped, so a peer's name never writes a line of its own:
// "\n", "\r", "\t", the other C0 controls and DEL as "\x07", the C1 controls
// and the line and paragraph separators as "\u0085", bytes that are no
// UTF-8 as "\xe9", and the backslash itself as "\\". Printable text, in any
// script, comes back unchanged.
ORVEL_EXPORT std::string Escaped(std::string_view text);

// The dotted form of an IPv4 address kept in network byte order.
ORVEL_EXPORT std::string AddressText(std::uint32_t address);

}  // namespace orvel::log
