// Milliseconds since an arbitrary start as a 32-bit count that wraps about
// every 49.7 days, as the system's timing code expects: differences taken in
// unsigned 32-bit arithmetic stay right across the wrap. Tests replace the
// source to reach the wrap without waiting for it.
#pragma once

#include <cstdint>
#include <functional>

namespace orvel::platform {

std::uint32_t GetTickCount();

// A source of milliseconds (its low 32 bits are the count); empty restores
// the monotonic clock. Any thread.
void SetTickSourceForTests(std::function<std::uint64_t()> source);

}  // namespace orvel::platform
