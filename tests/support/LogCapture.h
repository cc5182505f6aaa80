// Records what is written to the process logger while it lives.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log/OrvelLogger.h"

namespace orvel::test {

class LogCapture {
public:
    using Line = std::pair<int, std::string>;

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const;
    bool Contains(int level, const std::string& text) const;
    // True when some line at `level` starts with `prefix`.
    bool ContainsPrefix(int level, const std::string& prefix) const;
    void Clear();

private:
    class Sink;
    std::shared_ptr<Sink> m_spSink;
};

// Fixture for tests that check exact log lines:
//   EXPECT_LOGGED(3, "COrvelGuid failed to create GUID from string");
class LoggedTest : public ::testing::Test {
protected:
    LogCapture m_log;

    ::testing::AssertionResult Logged(int level, const std::string& text) const;
    ::testing::AssertionResult NotLogged(const std::string& text) const;
    // The catch-all line of source file `fileName` ("OrvelTreeStorage.cpp"), any line number.
    ::testing::AssertionResult CaughtIn(const std::string& fileName) const;
};

// True for "Exception caught: {<fileName>:<digits>}".
bool IsCatchAllLine(const std::string& text, const std::string& fileName);

#define EXPECT_LOGGED(level, text) EXPECT_TRUE(Logged(level, text))
#define EXPECT_NOT_LOGGED(text) EXPECT_TRUE(NotLogged(text))
#define EXPECT_CAUGHT_IN(fileName) EXPECT_TRUE(CaughtIn(fileName))

}  // namespace orvel::test
