/*
 * Runs the process-wide logger against a temporary folder and reads the files back to check what
 * reached them. The tests share one pattern: Start with a level and a folder, Write, Stop, and
 * only then list the folder and match its lines. As the logger is one shared object, a test must
 * leave it stopped, or its state reaches the next one. The last tests check the catch-all macro,
 * which logs a swallowed exception and returns a failure value, and the capture helper that sees
 * writes without a log file.
 */
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log/OrvelLogger.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using orvel::log::GetOrvelLogger;

namespace {

// Files are joined in the order of the directory iterator, which the standard leaves open. A test
// that compares the order of lines therefore relies on all of them being in one file.
std::vector<std::string> ReadAllLines(const fs::path& folder)
{
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    return lines;
}

// Takes entries of the folder itself only, without going into subfolders. The count goes out
// through files, which is reset first, so the caller's old value doesn't matter.
std::uintmax_t FolderBytes(const fs::path& folder, std::size_t& files)
{
    std::uintmax_t total = 0;
    files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        total += entry.file_size();
        ++files;
    }
    return total;
}

// Every file line: time, thread id, level, text.
const std::regex kLineForm(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)? \[[^\]]+\] <([0-4])> (.*)$)");

class LoggerTest : public orvel::test::TempDirTest {
protected:
    // A failed ASSERT leaves the test body before its own Stop, so the logger is stopped here as
    // well. After a normal run this is a second Stop, which has no effect.
    void TearDown() override { GetOrvelLogger().Stop(); }
};

TEST_F(LoggerTest, WritesFormattedLinesAtOrAboveTheLevelInForce)
{
    ASSERT_TRUE(GetOrvelLogger().Start(2, m_dir.Str()));
    GetOrvelLogger().Write("detail", 0);
    GetOrvelLogger().Write("information", 1);
    GetOrvelLogger().Write("warning line", 2);
    GetOrvelLogger().Write("error line", 3);
    GetOrvelLogger().Write("Version 10.0", 4);
    GetOrvelLogger().Stop();

    std::vector<std::string> texts;
    for (const auto& line : ReadAllLines(m_dir.Path())) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kLineForm)) << line;
        // Group 1 of kLineForm is the optional fraction of a second, so the level is group 2 and
        // the text group 3.
        texts.push_back(m[2].str() + ":" + m[3].str());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"2:warning line", "3:error line", "4:Version 10.0"}));
}

// A program starts its log before it reads its level, so that a damaged
// level setting is logged too; the level it reads then takes over.
TEST_F(LoggerTest, TheLevelInForceCanBeChangedWhileTheLogRuns)
{
    ASSERT_TRUE(GetOrvelLogger().Start(2, m_dir.Str()));
    GetOrvelLogger().Write("detail before", 0);
    GetOrvelLogger().SetLevel(0);
    GetOrvelLogger().Write("detail after", 0);
    // Level 9 lies above each level written, so the error at 3 is dropped. The write at 4 still
    // comes through, so level 4 is not held back by the threshold.
    GetOrvelLogger().SetLevel(9);
    GetOrvelLogger().Write("error dropped", 3);
    GetOrvelLogger().Write("Version kept", 4);
    GetOrvelLogger().Stop();
    // The logger outlives this test, so the level 9 is not left behind in it.
    GetOrvelLogger().SetLevel(2);

    std::vector<std::string> texts;
    for (const auto& line : ReadAllLines(m_dir.Path())) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kLineForm)) << line;
        texts.push_back(m[3].str());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"detail after", "Version kept"}));
}

TEST_F(LoggerTest, WritesBeforeStartAndAfterStopAreDropped)
{
    GetOrvelLogger().Write("before start", 3);
    ASSERT_TRUE(GetOrvelLogger().Start(0, m_dir.Str()));
    GetOrvelLogger().Write("while started", 3);
    GetOrvelLogger().Stop();
    GetOrvelLogger().Write("after stop", 3);
    GetOrvelLogger().Stop();  // a second stop does nothing

    auto lines = ReadAllLines(m_dir.Path());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("while started"), std::string::npos);
    EXPECT_FALSE(GetOrvelLogger().IsStarted());
}

TEST_F(LoggerTest, CreatesAMissingFolderAndCanRestartElsewhere)
{
    // Neither "a" nor "a/Log" exists yet, so Start has to create more than one level of folders.
    const fs::path first = m_dir / "a" / "Log";
    const fs::path second = m_dir / "b";
    ASSERT_TRUE(GetOrvelLogger().Start(1, first.string()));
    GetOrvelLogger().Write("first", 1);
    GetOrvelLogger().Stop();
    ASSERT_TRUE(GetOrvelLogger().Start(1, second.string()));
    GetOrvelLogger().Write("second", 1);
    GetOrvelLogger().Stop();
    EXPECT_EQ(ReadAllLines(first).size(), 1u);
    EXPECT_EQ(ReadAllLines(second).size(), 1u);
}

TEST_F(LoggerTest, RotatesAndKeepsOldFilesWithinTheLimit)
{
    constexpr std::uint64_t kRotation = 2048, kMaxFiles = 8192;
    ASSERT_TRUE(GetOrvelLogger().Start(0, m_dir.Str(), kRotation, kMaxFiles, 0));
    // Each text has 91 to 93 characters, so 1000 of them come to more than 90,000 bytes. That is
    // far above the 8192 allowed, and the test can pass only if old files are deleted during the
    // run.
    const std::string payload(90, 'x');
    for (int i = 0; i < 1000; ++i)
        GetOrvelLogger().Write(payload + std::to_string(i), 2);
    GetOrvelLogger().Stop();

    std::size_t files = 0;
    const auto bytes = FolderBytes(m_dir.Path(), files);
    EXPECT_GT(files, 2u);
    // Old files within the limit, plus at most the file last written.
    EXPECT_LE(bytes, kMaxFiles + kRotation + 256);
    // A line takes at least 28 characters before its text, so at least 119 in all. Two lines run
    // together would have 238 or more and break the limit of 200.
    auto lines = ReadAllLines(m_dir.Path());
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines)
        EXPECT_LE(line.size(), 200u);
}

TEST_F(LoggerTest, EightThreadsWriteWholeLines)
{
    ASSERT_TRUE(GetOrvelLogger().Start(0, m_dir.Str()));
    constexpr int kThreads = 8, kLines = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                GetOrvelLogger().Write("writer " + std::to_string(t) + " line " + std::to_string(i) + " " +
                                           std::string(40, static_cast<char>('a' + t)) + " end",
                                       1);
        });
    for (auto& w : writers)
        w.join();
    GetOrvelLogger().Stop();

    // The back reference asks for the same letter 39 more times, 40 with the first. A line with
    // another writer's text mixed into it doesn't match.
    const std::regex text(R"(writer (\d) line (\d+) ([a-h])\3{39} end)");
    // One counter for each writer and line number. Exactly 1 in all 4000 shows that no line was
    // lost and none written twice; the order between threads is left open.
    std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kLines, 0));
    for (const auto& line : ReadAllLines(m_dir.Path())) {
        std::smatch m, t;
        ASSERT_TRUE(std::regex_match(line, m, kLineForm)) << line;
        const std::string body = m[3].str();
        ASSERT_TRUE(std::regex_match(body, t, text)) << body;
        ++seen[std::stoi(t[1].str())][std::stoi(t[2].str())];
    }
    for (int tw = 0; tw < kThreads; ++tw)
        for (int i = 0; i < kLines; ++i)
            ASSERT_EQ(seen[tw][i], 1) << "writer " << tw << " line " << i;
}

class CatchAllTest : public orvel::test::LoggedTest {};

bool Throwing()
{
    try {
        throw std::runtime_error("boom");
    }
    // The macro stands where the catch clause would and returns its argument from the enclosing
    // function. That is the only return value this function has.
    ORVEL_CATCH_ALL(false)
}

void ThrowingVoid(bool& reached)
{
    try {
        // An int has no what() and no base class, so a handler for std::exception alone would let
        // it through.
        throw 42;
    }
    // With an empty argument the macro returns from a void function. If it only caught the
    // exception and ran on, reached would become true.
    ORVEL_CATCH_ALL()
    reached = true;
}

TEST_F(CatchAllTest, LogsTheSourceFileAndLineAndReturnsFailure)
{
    EXPECT_FALSE(Throwing());
    EXPECT_CAUGHT_IN("LoggerTests.cpp");
    bool reached = false;
    ThrowingVoid(reached);
    EXPECT_FALSE(reached);
}

// The name must match with its extension and at least one digit must follow the colon:
// "TeacherController:12" fails on the first rule, "TeacherController.cpp:" on the second.
TEST(CatchAllLine, FormIsFileNameColonDigits)
{
    EXPECT_TRUE(orvel::test::IsCatchAllLine("Exception caught: {TeacherController.cpp:1234}", "TeacherController.cpp"));
    EXPECT_FALSE(orvel::test::IsCatchAllLine("Exception caught: {TeacherController:12}", "TeacherController.cpp"));
    EXPECT_FALSE(orvel::test::IsCatchAllLine("Exception caught: {TeacherController.cpp:}", "TeacherController.cpp"));
}

TEST(LogCapture, SeesEveryWriteWithItsLevelEvenWhenTheFileLogIsStopped)
{
    orvel::test::LogCapture capture;
    GetOrvelLogger().Write("quiet detail", 0);
    GetOrvelLogger().Write("an error", 3);
    EXPECT_EQ(capture.Lines(), (std::vector<orvel::test::LogCapture::Line>{{0, "quiet detail"}, {3, "an error"}}));
}

}  // namespace
