// Polls a condition until it holds or the time-out passes.
#pragma once

#include <chrono>
#include <thread>

namespace orvel::test {

// How long a test waits for state by default: a bound for a failure, never a
// measure. Work whose length grows with the machine's load (a sanitized
// build beside other builds runs many times slower) ends well within it.
inline constexpr std::chrono::milliseconds kWaitCeiling{60000};

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = kWaitCeiling)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace orvel::test
