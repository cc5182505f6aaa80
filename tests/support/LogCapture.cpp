/*
 * Gathers the lines the process logger reports and lets tests search them. A LogCapture registers
 * its Sink with the logger when built and removes it when destroyed; in between, OnLine appends
 * each line under the Sink's mutex. Every query takes a copy of the lines first and searches that,
 * so logging can go on meanwhile. The LoggedTest checks build on these queries and explain a
 * failure in the test's own output.
 */
#include "tests/support/LogCapture.h"

#include <algorithm>

namespace orvel::test {

class LogCapture::Sink final : public log::ILogCapture {
public:
    void OnLine(int level, const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(level, text);
    }
    std::vector<Line> Lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

LogCapture::LogCapture() : m_spSink(std::make_shared<Sink>())
{
    log::GetOrvelLogger().AddCapture(m_spSink);
}

LogCapture::~LogCapture()
{
    log::GetOrvelLogger().RemoveCapture(m_spSink);
}

std::vector<LogCapture::Line> LogCapture::Lines() const
{
    return m_spSink->Lines();
}

bool LogCapture::Contains(int level, const std::string& text) const
{
    // Level and whole text must both be equal; a line with the same text at another level does not
    // count.
    auto lines = Lines();
    return std::find(lines.begin(), lines.end(), Line{level, text}) != lines.end();
}

bool LogCapture::ContainsPrefix(int level, const std::string& prefix) const
{
    auto lines = Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const Line& l) {
        // compare clamps the length to the line's end, so a line shorter than the prefix simply
        // differs. An empty prefix matches any line at the level.
        return l.first == level && l.second.compare(0, prefix.size(), prefix) == 0;
    });
}

void LogCapture::Clear()
{
    m_spSink->Clear();
}

namespace {
std::string Describe(const std::vector<LogCapture::Line>& lines)
{
    std::string all;
    for (const auto& [level, text] : lines)
        all += "\n  <" + std::to_string(level) + "> " + text;
    return lines.empty() ? std::string("\n  (nothing logged)") : all;
}
}  // namespace

::testing::AssertionResult LoggedTest::Logged(int level, const std::string& text) const
{
    if (m_log.Contains(level, text))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected <" << level << "> \"" << text << "\"; logged:"
                                         << Describe(m_log.Lines());
}

::testing::AssertionResult LoggedTest::NotLogged(const std::string& text) const
{
    // The level is ignored: the text counts as logged at whichever level it came.
    for (const auto& line : m_log.Lines())
        if (line.second == text)
            return ::testing::AssertionFailure() << "unexpected line \"" << text << "\" at level " << line.first;
    return ::testing::AssertionSuccess();
}

bool IsCatchAllLine(const std::string& text, const std::string& fileName)
{
    const std::string head = "Exception caught: {" + fileName + ":";
    // The 2 stands for one digit and the closing brace, and also keeps the length computed below
    // from wrapping. For file A.cpp, "Exception caught: {A.cpp:12}" leaves "12", while "{A.cpp:}"
    // is too short and fails here.
    if (text.size() < head.size() + 2 || text.compare(0, head.size(), head) != 0 || text.back() != '}')
        return false;
    std::string digits = text.substr(head.size(), text.size() - head.size() - 1);
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

::testing::AssertionResult LoggedTest::CaughtIn(const std::string& fileName) const
{
    // One copy serves both the search and the failure text, so the message shows exactly the lines
    // that were searched.
    auto lines = m_log.Lines();
    for (const auto& [level, text] : lines)
        if (level == log::Error && IsCatchAllLine(text, fileName))
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no catch-all line of " << fileName << "; logged:" << Describe(lines);
}

}  // namespace orvel::test
