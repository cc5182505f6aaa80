// A message a test window received, as the recording parents of the control
// and tiles tests keep them.
#pragma once

#include <cstdint>
#include <ostream>

namespace orvel::test {

struct SentMessage {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    friend bool operator==(const SentMessage&, const SentMessage&) = default;
};

inline void PrintTo(const SentMessage& m, std::ostream* os)
{
    *os << "{0x" << std::hex << m.message << ", " << std::dec << m.wParam << ", " << m.lParam << "}";
}

}  // namespace orvel::test
