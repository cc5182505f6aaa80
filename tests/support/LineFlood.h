// What a flood of one refused thing may write: its line once, and once more
// each minute after, with how often it came since.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

namespace orvel::test {

// One way a flood comes in: how much of it, and the start of the line it
// repeats, at its level.
template <class Way>
struct LineFloodCase {
    const char* name;
    Way way;
    int count;  // messages or connections in the flood
    int level;
    std::string line;
};

template <class Way>
void PrintTo(const LineFloodCase<Way>& c, std::ostream* os)
{
    *os << c.name;
}

// The lines of `log` at `level` that start with `prefix`.
inline std::vector<std::string> LinesStartingWith(const LogCapture& log, int level, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const auto& [lineLevel, text] : log.Lines())
        if (lineLevel == level && text.rfind(prefix, 0) == 0)
            found.push_back(text);
    return found;
}

// Once a flood wrote its line: a minute on, the next of it handled writes the
// line again with how often it came since. The flood may still be on its way
// when a line is seen, or all be handled already (nothing withheld, so
// nothing to count): the minute moves on only once one more of it, handled
// after the line, was withheld and counted - each asks the limiter the time
// while the clock stands still - `sendOne` sending one more at a time until
// then. Another limiter asking the time may pass for that; the minutes then
// go on until a line carries a count. Every minute wrote one line, the first
// without a count.
inline void ExpectTheLineOnceAMinuteUntilOneCounts(LineLimiterClock& clock,
                                                   const std::function<std::vector<std::string>()>& lines,
                                                   const std::function<bool()>& sendOne,
                                                   std::chrono::milliseconds patience = std::chrono::seconds(20))
{
    const std::string countTail = " times since the last line)";
    ASSERT_TRUE(WaitUntil([&] { return !lines().empty(); }, patience));
    std::size_t minutes = 0;
    bool counted = false;
    while (!counted && minutes < 5) {
        // Taken while the clock stands still: no line of the flood comes
        // until the minute moves.
        const auto before = lines().size();
        const auto readsAtTheLine = clock.Reads();
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (clock.Reads() > readsAtTheLine)
                    return true;
                sendOne();
                return false;
            },
            patience))
            << "nothing of the flood handled after line " << before;
        clock.NextMinute();
        ++minutes;
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (lines().size() > before)
                    return true;
                sendOne();
                return false;
            },
            patience))
            << "no line in minute " << minutes;
        const std::string last = lines().back();
        counted = last.ends_with(countTail);
        if (counted) {
            EXPECT_GE(std::stoi(last.substr(last.rfind(" (") + 2)), 2) << last;
        }
    }
    EXPECT_TRUE(counted);
    const auto written = lines();
    EXPECT_EQ(written.size(), minutes + 1);
    EXPECT_EQ(written[0].find(countTail), std::string::npos) << written[0];
}

}  // namespace orvel::test
