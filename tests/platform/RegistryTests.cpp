/*
 * Drives the registry calls against hives in a temporary folder and checks the result codes, the
 * values file on disk, its modes and the logged lines. The fixture shares m_hives, used for hand
 * edits and raw reads of the file, and the captured log m_log. Tests write through SetValue or
 * plant text with WriteKeyFile, then read through GetValue or compare the file's text. ReplaceSeam
 * stands between the registry and the system's flush and rename to record or fail them. The mask,
 * environment, file operations and logger belong to the whole process, so a change to them reaches
 * beyond one test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/OrvelKeyFile.h"
#include "platform/registry/OrvelRegistry.h"
#include "platform/registry/OrvelRegistryFileOps.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RegistryHives.h"
#include "tests/support/TempDir.h"

namespace platform::registry {
namespace {

namespace fs = std::filesystem;
using orvel::test::LoggedTest;
using orvel::test::RegistryHives;

// The same key twice: as callers name it, and as the folder it becomes under a hive root. The two
// must stay in step, since tests write through one and look at the disk through the other.
constexpr const char* kKey = "Software\\Korvan\\OrvelTeacher\\Settings";
constexpr const char* kKeyFolder = "Software/Korvan/OrvelTeacher/Settings";

class Registry : public LoggedTest {
protected:
    RegistryHives m_hives;

    Result Get(const char* name, Value& out, Hive hive = Hive::User) { return GetValue(hive, kKey, name, out); }
    // Looks for a level 2 line that starts with "registry - "; rfind with position 0 tests the
    // start only. The log gathers over the whole test, so a second check needs m_log.Clear()
    // first, or an earlier line would answer it.
    bool HasWarning() const
    {
        for (const auto& [level, text] : m_log.Lines())
            if (level == 2 && text.rfind("registry - ", 0) == 0)
                return true;
        return false;
    }
    // Every file and folder under the test's temporary folder.
    std::vector<std::string> Tree() const
    {
        std::vector<std::string> entries;
        // Directory iteration has no fixed order, hence the sort below. The paths are relative, so
        // the temporary folder's own name cannot match what a test searches for.
        for (const auto& e : fs::recursive_directory_iterator(m_hives.Folder()))
            entries.push_back(fs::relative(e.path(), m_hives.Folder()).string());
        std::sort(entries.begin(), entries.end());
        return entries;
    }
};

TEST_F(Registry, EveryTypeIsWrittenCreatingItsKeyAndReadBack)
{
    const std::vector<std::pair<std::string, Value>> values = {
        {"D", Value::Dword(60000)},          {"Q", Value::Qword(1ull << 40)},
        {"S", Value::Sz("\xC3\x89" "cole")}, {"E", Value::ExpandSz("%HOME%")},
        {"M", Value::MultiSz({"a", "b"})},   {"B", Value::Binary({1, 2, 3})},
    };
    for (const auto& [name, value] : values)
        ASSERT_EQ(SetValue(Hive::User, kKey, name, value), Result::Ok) << name;
    for (const auto& [name, value] : values) {
        Value read;
        ASSERT_EQ(Get(name.c_str(), read), Result::Ok) << name;
        EXPECT_EQ(read, value) << name;
    }
    EXPECT_TRUE(fs::is_regular_file(m_hives.KeyFile(false, kKeyFolder)));
    EXPECT_FALSE(HasWarning());
}

TEST_F(Registry, KeyFileIsPlainTextAnAdministratorCanRead)
{
    ASSERT_EQ(SetValue(Hive::Machine, kKey, "ConnectorPort", Value::Dword(60000)), Result::Ok);
    ASSERT_EQ(SetValue(Hive::Machine, kKey, "Id", Value::Sz("\xC3\x89" "cole \"1\"")), Result::Ok);
    // Writes the name a second time: the new line takes the old one's place, so ConnectorPort
    // still comes before Id and appears once.
    ASSERT_EQ(SetValue(Hive::Machine, kKey, "ConnectorPort", Value::Dword(61000)), Result::Ok);
    const std::string text = m_hives.ReadKeyFile(true, kKeyFolder);
    EXPECT_EQ(text.substr(text.find("\n\"")), "\n\"ConnectorPort\"=dword:61000\n\"Id\"=sz:\"\xC3\x89" "cole \\\"1\\\"\"\n");
    EXPECT_EQ(text.rfind("# ", 0), 0u) << "a header says what the file is";
}

TEST_F(Registry, MissingKeyValueAndFileAreMissing)
{
    Value read;
    EXPECT_EQ(Get("A", read), Result::Missing);
    std::vector<NamedValue> all;
    EXPECT_EQ(EnumValues(Hive::User, kKey, all), Result::Missing);
    ASSERT_EQ(CreateKey(Hive::User, kKey), Result::Ok);
    EXPECT_EQ(Get("A", read), Result::Missing);
    // A key without values enumerates as Ok with an empty list, which sets it apart from a key
    // that does not exist; reading a value gives Missing in both cases.
    EXPECT_EQ(EnumValues(Hive::User, kKey, all), Result::Ok);
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(DeleteValue(Hive::User, kKey, "A"), Result::Missing);
    EXPECT_FALSE(HasWarning()) << "a missing value is the ordinary case";
}

TEST_F(Registry, ValuesAreEnumeratedInFileOrderAndDeleted)
{
    m_hives.WriteKeyFile(false, kKeyFolder, "# kept\n\"B\"=dword:2\n\"A\"=sz:\"x\"\n\"C\"=binary:01\n");
    ASSERT_EQ(DeleteValue(Hive::User, kKey, "A"), Result::Ok);
    std::vector<NamedValue> all;
    ASSERT_EQ(EnumValues(Hive::User, kKey, all), Result::Ok);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "B");
    EXPECT_EQ(all[1].name, "C");
    // The hand-written file had no header and gains none: the delete takes out the line of A and
    // leaves the other bytes.
    EXPECT_EQ(m_hives.ReadKeyFile(false, kKeyFolder), "# kept\n\"B\"=dword:2\n\"C\"=binary:01\n");
}

TEST_F(Registry, HivesAreApart)
{
    ASSERT_EQ(SetValue(Hive::Machine, kKey, "A", Value::Dword(1)), Result::Ok);
    Value read;
    EXPECT_EQ(Get("A", read, Hive::User), Result::Missing);
    EXPECT_EQ(Get("A", read, Hive::Machine), Result::Ok);
}

TEST_F(Registry, NamesThatWouldLeaveTheHiveAreRefusedWithALine)
{
    // Both separators split a key, so a doubled or leading backslash gives an empty part, which is
    // refused as .. is. The last three rows pair a good key with a bad value name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Software\\..\\..\\..\\escaped", "A"},
        {"..", "A"},
        {"Software/../../escaped", "A"},
        {"Software\\\\Korvan", "A"},
        {"\\Software", "A"},
        {"Software\\Kor\nvan", "A"},
        {"Software\\.lock", "A"},
        {"Software\\values.reg", "A"},
        {"Software", "../../escaped"},
        {"Software", "a\x01"},
        {"Software", ""},
    };
    for (const auto& [key, name] : cases) {
        m_log.Clear();
        EXPECT_EQ(SetValue(Hive::User, key, name, Value::Dword(1)), Result::Failed) << key << " " << name;
        EXPECT_TRUE(HasWarning()) << key << " " << name;
        Value read;
        EXPECT_EQ(GetValue(Hive::User, key, name, read), Result::Failed) << key << " " << name;
    }
    for (const auto& entry : Tree())
        EXPECT_EQ(entry.find("escaped"), std::string::npos) << entry;
}

TEST_F(Registry, AHandEditWithASyntaxErrorReadsAsMissingWithALineAndIsKept)
{
    m_hives.WriteKeyFile(false, kKeyFolder,
                         "# set by the administrator\n"
                         "\"ConnectorPort\"=dword:6OOOO\n"
                         "\"DiscoveryPort\"=dword:60001\n");
    Value read;
    EXPECT_EQ(Get("ConnectorPort", read), Result::Missing);
    EXPECT_TRUE(m_log.ContainsPrefix(2, "registry - " + m_hives.KeyFile(false, kKeyFolder).string() + " line 2: "));
    ASSERT_EQ(Get("DiscoveryPort", read), Result::Ok);
    EXPECT_EQ(read, Value::Dword(60001));

    // Writing another value keeps the administrator's lines as they were.
    ASSERT_EQ(SetValue(Hive::User, kKey, "DemoPort", Value::Dword(60003)), Result::Ok);
    EXPECT_EQ(m_hives.ReadKeyFile(false, kKeyFolder),
              "# set by the administrator\n"
              "\"ConnectorPort\"=dword:6OOOO\n"
              "\"DiscoveryPort\"=dword:60001\n"
              "\"DemoPort\"=dword:60003\n");
}

TEST_F(Registry, AValueGivenTwiceIsMissingUntilWrittenAgain)
{
    m_hives.WriteKeyFile(false, kKeyFolder, "\"A\"=dword:1\n\"A\"=dword:2\n");
    Value read;
    EXPECT_EQ(Get("A", read), Result::Missing);
    EXPECT_TRUE(HasWarning());
    // The write replaces both lines of A. If one stayed, the name would still be given twice and
    // the next read would be Missing.
    ASSERT_EQ(SetValue(Hive::User, kKey, "A", Value::Dword(3)), Result::Ok);
    ASSERT_EQ(Get("A", read), Result::Ok);
    EXPECT_EQ(read, Value::Dword(3));
}

// A file cut at any byte (a copy interrupted, a disk full during a hand
// edit) gives each value as written or missing, never another value.
TEST_F(Registry, AFileCutAtAnyByteNeverGivesAWrongValue)
{
    // The values are such that a cut can leave something readable: dword:6 to dword:6000 are
    // numbers, "ab" alone is a list and 12,34 is a shorter blob. Accepting one of these would give
    // a wrong value.
    const std::vector<std::pair<std::string, Value>> values = {
        {"Port", Value::Dword(60000)},
        {"Id", Value::Sz("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
        {"List", Value::MultiSz({"ab", "cd"})},
        {"Blob", Value::Binary({0x12, 0x34, 0x56})},
        {"Big", Value::Qword(1234567890123ull)},
    };
    for (const auto& [name, value] : values)
        ASSERT_EQ(SetValue(Hive::User, kKey, name, value), Result::Ok);
    const std::string whole = m_hives.ReadKeyFile(false, kKeyFolder);
    for (std::size_t size = 0; size < whole.size(); ++size) {
        m_hives.WriteKeyFile(false, kKeyFolder, whole.substr(0, size));
        for (const auto& [name, value] : values) {
            Value read;
            const Result result = Get(name.c_str(), read);
            if (result == Result::Ok)
                EXPECT_EQ(read, value) << "cut at " << size;
            else
                EXPECT_EQ(result, Result::Missing) << "cut at " << size;
        }
    }
    // The last value's line cut before its end of line is reported.
    m_log.Clear();
    // Takes off just the final newline. Big was set last and so ends the file; its digits are all
    // there, yet the reader cannot know that and gives Missing.
    m_hives.WriteKeyFile(false, kKeyFolder, whole.substr(0, whole.size() - 1));
    Value read;
    EXPECT_EQ(Get("Big", read), Result::Missing);
    EXPECT_TRUE(HasWarning());
}

TEST_F(Registry, CorruptedOrOversizedFilesReadAsMissingWithALine)
{
    std::string noise;
    // Fixed noise, so a failure repeats. 7919 is odd, so 256 steps in a row pass through all 256
    // byte values, newline included, and the damage spreads over several lines.
    for (int i = 0; i < 4096; ++i)
        noise.push_back(static_cast<char>((i * 7919 + 13) & 0xFF));
    m_hives.WriteKeyFile(false, kKeyFolder, "\"A\"=dword:1\n" + noise + "\n");
    Value read;
    EXPECT_EQ(Get("A", read), Result::Ok);  // the whole lines before the damage still read
    EXPECT_TRUE(HasWarning());

    m_log.Clear();
    // The limit is passed by 13 bytes: 12 for the line of A and 1 for the last newline. The file
    // is then refused as a whole, so A is Failed here and not Ok as above.
    m_hives.WriteKeyFile(false, kKeyFolder, "\"A\"=dword:1\n" + std::string(kMaxKeyFileBytes, '#') + "\n");
    EXPECT_EQ(Get("A", read), Result::Failed);
    EXPECT_TRUE(HasWarning());

    // And no write makes a file that large.
    m_hives.WriteKeyFile(false, kKeyFolder, "");
    // Half the limit in bytes is too much as text: two hex digits a byte fill the limit, before
    // the commas and the name.
    EXPECT_EQ(SetValue(Hive::User, kKey, "Blob", Value::Binary(std::vector<std::uint8_t>(kMaxKeyFileBytes / 2))),
              Result::Failed);
    EXPECT_EQ(Get("Blob", read), Result::Missing);
}

TEST_F(Registry, ReplacesLeaveNoTemporaryFileAndMachineFilesAreReadableByAll)
{
    ::umask(077);
    // Under the mask 077 a plain create gives others no rights, so the 0644 and 0755 checked below
    // can come only from modes set without regard to the mask.
    ASSERT_EQ(SetValue(Hive::Machine, kKey, "A", Value::Dword(1)), Result::Ok);
    ASSERT_EQ(SetValue(Hive::User, kKey, "A", Value::Dword(1)), Result::Ok);
    ::umask(022);
    auto mode = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(m_hives.KeyFile(true, kKeyFolder)), 0644u);
    EXPECT_EQ(mode(m_hives.KeyFile(true, kKeyFolder).parent_path()), 0755u);
    EXPECT_EQ(mode(m_hives.MachineRoot()), 0755u);
    EXPECT_EQ(mode(m_hives.KeyFile(false, kKeyFolder)), 0600u);
    EXPECT_EQ(mode(m_hives.KeyFile(false, kKeyFolder).parent_path()), 0700u);
    // The dot at the end of the pattern matters: it matches a temporary named after the values
    // file but not values.reg itself.
    for (const auto& entry : Tree())
        EXPECT_EQ(entry.find("values.reg."), std::string::npos) << entry;
}

// A write needs the values it keeps: a file that cannot be read, or is too
// large to be read, is left exactly as it is rather than replaced by a file
// holding only the new value.
TEST_F(Registry, AFileThatCannotBeReadIsNeverOverwritten)
{
    const std::string oversized = "\"A\"=dword:1\n" + std::string(kMaxKeyFileBytes, '#') + "\n";
    m_hives.WriteKeyFile(false, kKeyFolder, oversized);
    EXPECT_EQ(SetValue(Hive::User, kKey, "B", Value::Dword(2)), Result::Failed);
    EXPECT_EQ(DeleteValue(Hive::User, kKey, "A"), Result::Failed);
    EXPECT_EQ(m_hives.ReadKeyFile(false, kKeyFolder), oversized);

    // A values file that opens but cannot be read (here a link to a folder).
    const fs::path file = m_hives.KeyFile(false, kKeyFolder);
    fs::remove(file);
    fs::create_directory(m_hives.Folder() / "elsewhere");
    fs::create_directory_symlink(m_hives.Folder() / "elsewhere", file);
    m_log.Clear();
    EXPECT_EQ(SetValue(Hive::User, kKey, "B", Value::Dword(2)), Result::Failed);
    // A rename onto this path would have put a regular file in place of the link.
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(HasWarning());
}

// A last line without its end of line may be a longer value cut short: a
// later write of another value drops it instead of completing it into a
// value nobody wrote.
TEST_F(Registry, ACutLastLineIsNotCompletedByALaterWrite)
{
    m_hives.WriteKeyFile(false, kKeyFolder, "# kept\n\"A\"=dword:1\n\"Port\"=dword:600");
    ASSERT_EQ(SetValue(Hive::User, kKey, "B", Value::Dword(2)), Result::Ok);
    // The line of Port goes as a whole. Had it been given a newline, the next read would return
    // 600 as if someone had set it.
    EXPECT_EQ(m_hives.ReadKeyFile(false, kKeyFolder), "# kept\n\"A\"=dword:1\n\"B\"=dword:2\n");
    Value read;
    EXPECT_EQ(Get("Port", read), Result::Missing);
    ASSERT_EQ(Get("A", read), Result::Ok);
    EXPECT_EQ(read, Value::Dword(1));
}

// Watches the flushes and the rename of a replace through the file seam.
class ReplaceSeam {
public:
    struct Event {
        std::string what;  // "flush" or "rename"
        std::string path;  // the flushed file, or the file renamed
        std::string content;  // the flushed file's bytes, or the renamed-over file's
    };

    ReplaceSeam()
    {
        // s_self is set before the functions are installed and cleared after they are taken out,
        // so Flush and Rename find it set whenever they run through the seam.
        s_self = this;
        SetFileOps(&kOps);
    }
    ~ReplaceSeam()
    {
        SetFileOps(nullptr);
        s_self = nullptr;
    }

    std::vector<Event> events;
    bool failFlush = false;
    bool failRename = false;

private:
    // Finds the path behind an open descriptor by reading its link under /proc/self/fd, so this
    // works on Linux and only while fd is open. readlink writes no terminator, hence the length n;
    // a failure gives an empty path.
    static std::string PathOf(int fd)
    {
        char target[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
        return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
    }
    static std::string Content(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static int Flush(int fd)
    {
        const std::string path = PathOf(fd);
        // Folders are flushed through here as well; they are recorded with empty content, since a
        // folder cannot be read as a stream of bytes.
        s_self->events.push_back({"flush", path, fs::is_regular_file(path) ? Content(path) : ""});
        if (s_self->failFlush) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    }
    static int Rename(const char* from, const char* to)
    {
        // Recorded before the real rename, while the target still holds the old file; afterwards
        // it would show the new text.
        s_self->events.push_back({"rename", from, Content(to)});
        if (s_self->failRename) {
            errno = EIO;
            return -1;
        }
        return ::rename(from, to);
    }

    static constexpr FileOps kOps{&ReplaceSeam::Flush, &ReplaceSeam::Rename};
    // The file operations are plain functions without a context argument, so they reach the live
    // object through this pointer. One seam can be installed at a time.
    static inline ReplaceSeam* s_self = nullptr;
};

// The replace is atomic and durable: the new text is flushed in a temporary
// file, the old file stays whole until the rename, and the folder is flushed
// after it. A failed flush or rename leaves the old file and no temporary.
TEST_F(Registry, AReplaceFlushesTheTemporaryThenRenamesItThenFlushesTheKey)
{
    // Written before the seam exists, so the key's folders and an old file are in place and the
    // seam sees just the three steps of one replace.
    ASSERT_EQ(SetValue(Hive::User, kKey, "A", Value::Dword(1)), Result::Ok);
    const std::string old = m_hives.ReadKeyFile(false, kKeyFolder);
    const fs::path file = m_hives.KeyFile(false, kKeyFolder);
    {
        ReplaceSeam seam;
        ASSERT_EQ(SetValue(Hive::User, kKey, "B", Value::Dword(2)), Result::Ok);
        const std::string now = m_hives.ReadKeyFile(false, kKeyFolder);
        ASSERT_EQ(seam.events.size(), 3u);
        EXPECT_EQ(seam.events[0].what, "flush");
        // The temporary lies in the key's own folder: a rename is atomic within one file system,
        // and fails across two.
        EXPECT_EQ(fs::path(seam.events[0].path).parent_path(), file.parent_path());
        EXPECT_NE(fs::path(seam.events[0].path), file);
        EXPECT_EQ(seam.events[0].content, now);
        EXPECT_EQ(seam.events[1].what, "rename");
        EXPECT_EQ(seam.events[1].path, seam.events[0].path);
        EXPECT_EQ(seam.events[1].content, old);
        EXPECT_EQ(seam.events[2].what, "flush");
        // Flushing the folder is what makes the new directory entry survive a power cut.
        EXPECT_EQ(fs::path(seam.events[2].path), file.parent_path());
    }
    const std::string before = m_hives.ReadKeyFile(false, kKeyFolder);
    for (const bool flushFails : {true, false}) {
        SCOPED_TRACE(flushFails ? "flush fails" : "rename fails");
        ReplaceSeam seam;
        seam.failFlush = flushFails;
        seam.failRename = !flushFails;
        m_log.Clear();
        EXPECT_EQ(SetValue(Hive::User, kKey, "C", Value::Dword(3)), Result::Failed);
        EXPECT_EQ(m_hives.ReadKeyFile(false, kKeyFolder), before);
        EXPECT_TRUE(HasWarning());
        for (const auto& entry : Tree())
            EXPECT_EQ(entry.find("values.reg."), std::string::npos) << entry;
    }
}

// Settings are read at every use: a damaged line is logged once for each
// change of its file, not at every read (once the logger writes its file).
TEST_F(Registry, ADamagedLineIsLoggedOncePerChangeOfItsFile)
{
    orvel::test::TempDir logs;
    ASSERT_TRUE(orvel::log::GetOrvelLogger().Start(2, logs.Str()));
    auto problems = [&] {
        std::size_t count = 0;
        for (const auto& [level, text] : m_log.Lines())
            count += level == 2 && text.find(" line 2: ") != std::string::npos ? 1 : 0;
        return count;
    };
    m_hives.WriteKeyFile(false, kKeyFolder, "\"A\"=dword:1\n\"B\"=dword:7OOOO\n");
    Value read;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Get("B", read), Result::Missing);
    EXPECT_EQ(problems(), 1u);

    // A write of another value keeps the line, in a new file: logged again, once.
    ASSERT_EQ(SetValue(Hive::User, kKey, "C", Value::Dword(3)), Result::Ok);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Get("B", read), Result::Missing);
    EXPECT_EQ(problems(), 2u);

    // An edit in place is a change as well.
    m_hives.WriteKeyFile(false, kKeyFolder, "\"A\"=dword:1\n\"B\"=dword:7OOOOO\n");
    EXPECT_EQ(Get("B", read), Result::Missing);
    EXPECT_EQ(problems(), 3u);
    orvel::log::GetOrvelLogger().Stop();

    // Before the logger writes its file a line is logged at every read, so
    // the first read after it starts still reports it.
    m_log.Clear();
    m_hives.WriteKeyFile(false, kKeyFolder, "\"A\"=dword:1\n\"B\"=dword:7O\n");
    EXPECT_EQ(Get("B", read), Result::Missing);
    EXPECT_EQ(Get("B", read), Result::Missing);
    EXPECT_EQ(problems(), 2u);
    ASSERT_TRUE(orvel::log::GetOrvelLogger().Start(2, logs.Str()));
    EXPECT_EQ(Get("B", read), Result::Missing);
    EXPECT_EQ(Get("B", read), Result::Missing);
    orvel::log::GetOrvelLogger().Stop();
    // Two lines came from the reads before the start; the first read after it adds the third and
    // the second read adds none.
    EXPECT_EQ(problems(), 3u);
}

TEST_F(Registry, TextsThatAreNotUtf8AreRefused)
{
    EXPECT_EQ(SetValue(Hive::User, kKey, "A", Value::Sz("\xFF\xFE")), Result::Failed);
    EXPECT_EQ(SetValue(Hive::User, kKey, "A", Value::Sz(std::string("a\0b", 3))), Result::Failed);
    Value read;
    EXPECT_EQ(Get("A", read), Result::Missing);
}

TEST(RegistryRoots, UserHiveFollowsXdgConfigHomeAndTheOverridesWin)
{
    const RegistryHives hives;  // restores the variables afterwards
    ::unsetenv("ORVEL_REGISTRY_MACHINE_ROOT");
    ::unsetenv("ORVEL_REGISTRY_USER_ROOT");
    // Copied into strings because the text behind the pointer from getenv may be overwritten by a
    // later setenv.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = xdg ? xdg : "";
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";

    EXPECT_EQ(HiveRoot(Hive::Machine), "/var/lib/orvel/registry");
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(HiveRoot(Hive::User), "/cfg/orvel/registry");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/someone", 1);
    // A relative XDG_CONFIG_HOME is passed over, and the user hive falls back to .config under
    // HOME.
    EXPECT_EQ(HiveRoot(Hive::User), "/home/someone/.config/orvel/registry");
    ::setenv("ORVEL_REGISTRY_USER_ROOT", "/elsewhere/u", 1);
    ::setenv("ORVEL_REGISTRY_MACHINE_ROOT", "/elsewhere/m", 1);
    // An override is the root itself: no orvel/registry is added to it.
    EXPECT_EQ(HiveRoot(Hive::User), "/elsewhere/u");
    EXPECT_EQ(HiveRoot(Hive::Machine), "/elsewhere/m");

    savedXdg.empty() ? ::unsetenv("XDG_CONFIG_HOME") : ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    savedHome.empty() ? ::unsetenv("HOME") : ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace platform::registry
