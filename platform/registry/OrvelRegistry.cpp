/*
 * Stores registry keys as folders under a root for each hive, with a key's values in one text file
 * in its folder. A call on a key first has KeyFolder turn the path into a folder, which refuses
 * bad names before a file is touched. Reads go through ReadKey and take no lock. Writes go through
 * Modify: make the folders, lock the key, read, build the new text, and let ReplaceFile rename it
 * into place, so a reader meets the old file or the new one, each whole. The table of file
 * operations and the record of logged problems are shared by the whole process.
 */
#include "platform/registry/OrvelRegistry.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"
#include "platform/registry/OrvelKeyFile.h"
#include "platform/registry/OrvelRegistryFileOps.h"

namespace platform::registry {

// This and the makers below set the type and the one field that goes with it; the others keep
// their defaults. FormatValueLine looks only at the field the type names.
Value Value::Dword(std::uint32_t number)
{
    Value v;
    v.type = ValueType::Dword;
    v.number = number;
    return v;
}

Value Value::Qword(std::uint64_t number)
{
    Value v;
    v.type = ValueType::Qword;
    v.number = number;
    return v;
}

Value Value::Sz(std::string text)
{
    Value v;
    v.type = ValueType::Sz;
    v.text = std::move(text);
    return v;
}

Value Value::ExpandSz(std::string text)
{
    Value v;
    v.type = ValueType::ExpandSz;
    v.text = std::move(text);
    return v;
}

Value Value::MultiSz(std::vector<std::string> texts)
{
    Value v;
    v.type = ValueType::MultiSz;
    v.texts = std::move(texts);
    return v;
}

Value Value::Binary(std::vector<std::uint8_t> bytes)
{
    Value v;
    v.type = ValueType::Binary;
    v.bytes = std::move(bytes);
    return v;
}

namespace {

constexpr const char* kMachineRootVariable = "ORVEL_REGISTRY_MACHINE_ROOT";
constexpr const char* kUserRootVariable = "ORVEL_REGISTRY_USER_ROOT";
constexpr const char* kMachineRoot = "/var/lib/orvel/registry";
// Begins with '.', as the temporary files do. IsValidName refuses such names, so no key folder can
// collide with either.
constexpr const char* kLockFileName = ".lock";

void Warn(const std::string& text) { orvel::log::Write(orvel::log::Warning, "registry - " + text); }

std::string Errno(int error) { return std::strerror(error); }

const FileOps kSystemFileOps{::fsync, ::rename};
std::atomic<const FileOps*> g_fileOps{&kSystemFileOps};

// Loads the pointer at each use, so a table set while ReplaceFile runs can take effect between its
// steps.
const FileOps& Ops() { return *g_fileOps.load(); }

// What a values file was when it was read: a change of content (a rewrite by
// us is a new file; an edit in place changes the size or the time) gives
// another identity.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& st)
{
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    // Seconds and nanoseconds go into one number, so two changes within a second still differ: 5 s
    // and 20 ns give 5000000020.
    id.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

// The files whose problems were last logged, as they were then. The values
// are read at every use of a setting, so a damaged file is reported once per
// change of it, not at every read. A report is remembered only once the
// logger writes to its file: problems met before it starts (the logging
// level is read first) are reported again at the next read.
class ReportedFiles {
public:
    // True when the problems of `file` as `id` are still to be logged.
    bool ShouldReport(const std::string& file, const FileIdentity& id)
    {
        // The lock covers the map only. Callers log between ShouldReport and Reported without
        // holding it.
        std::lock_guard lock(m_mutex);
        const auto found = m_files.find(file);
        return found == m_files.end() || !(found->second == id);
    }
    void Reported(const std::string& file, const FileIdentity& id)
    {
        if (!orvel::log::GetOrvelLogger().IsStarted())
            return;
        std::lock_guard lock(m_mutex);
        // Bounds the memory used: at 4096 files the record starts anew, and the price is that
        // known problems are logged again.
        if (m_files.size() >= kMaxFiles)
            m_files.clear();
        m_files[file] = id;
    }
    // ReportProblems calls this for a file without broken lines, so entries for mended files do
    // not pile up.
    void Forget(const std::string& file)
    {
        std::lock_guard lock(m_mutex);
        m_files.erase(file);
    }

private:
    static constexpr std::size_t kMaxFiles = 4096;
    std::mutex m_mutex;
    std::map<std::string, FileIdentity> m_files;
};

ReportedFiles& Reported()
{
    static ReportedFiles* files = new ReportedFiles;  // used until the process ends
    return *files;
}

// Unset and empty give the same empty string, so callers need only one test.
std::string NonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// HOME comes before the user database. pw_dir points into the local buffer, so it is copied into
// the returned string before the buffer goes. Empty when neither source knows a home.
std::string HomeFolder()
{
    std::string home = NonEmptyVariable("HOME");
    if (!home.empty())
        return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

// A name for a log line: control characters shown as \xNN.
std::string Printable(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The key's folder, or false (logged) for a refused path.
bool KeyFolder(Hive hive, std::string_view keyPath, std::string& folder, std::vector<std::string>* parts = nullptr)
{
    const std::string root = HiveRoot(hive);
    if (root.empty()) {
        Warn("no folder for the user hive: neither XDG_CONFIG_HOME nor a home folder is known.");
        return false;
    }
    folder = root;
    std::size_t start = 0;
    // Each round takes one part up to the next backslash. Software\Orvel gives root/Software and
    // then root/Software/Orvel; parts gets both, parents first, the order MakeKeyFolders needs.
    while (true) {
        const std::size_t end = keyPath.find('\\', start);
        const std::string_view part = keyPath.substr(start, end == std::string_view::npos ? end : end - start);
        std::string reason;
        // An empty part is refused, so an empty path and a leading, doubled or trailing backslash
        // fail. So do '..' and a part with '/', which keeps the path from climbing above the root.
        if (!IsValidName(part, &reason)) {
            Warn("key \"" + Printable(keyPath) + "\" refused: " + reason + ".");
            return false;
        }
        folder.push_back('/');
        folder += part;
        if (parts)
            parts->emplace_back(folder);
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

bool CheckValueName(std::string_view name)
{
    std::string reason;
    if (IsValidName(name, &reason))
        return true;
    Warn("value name \"" + Printable(name) + "\" refused: " + reason + ".");
    return false;
}

std::string ValuesFile(const std::string& folder)
{
    std::string file = folder;
    file.push_back('/');
    file += kValuesFileName;
    return file;
}

// The file's bytes. Missing when there is no such file (or key).
Result ReadText(const std::string& file, std::string& text, FileIdentity& id)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means that something on the way is not a folder, so the key cannot exist. Both
        // cases are ordinary answers and log nothing.
        if (errno == ENOENT || errno == ENOTDIR)
            return Result::Missing;
        Warn("cannot open " + file + ": " + Errno(errno) + ".");
        return Result::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        Warn("cannot read " + file + ": " + Errno(error) + ".");
        return Result::Failed;
    }
    // Taken from the open descriptor, so it describes the file whose bytes are read even if a
    // rename puts another in its place meanwhile.
    id = IdentityOf(st);
    text.clear();
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            Warn("cannot read " + file + ": " + Errno(error) + ".");
            return Result::Failed;
        }
        if (n == 0)
            break;
        // Counts the bytes really read instead of relying on st_size, so a file that grows during
        // the read is held to the limit too. Exactly 1048576 bytes still pass.
        if (text.size() + static_cast<std::size_t>(n) > kMaxKeyFileBytes) {
            ::close(fd);
            if (Reported().ShouldReport(file, id)) {
                Warn(file + " is larger than " + std::to_string(kMaxKeyFileBytes) +
                     " bytes; its values read as missing.");
                Reported().Reported(file, id);
            }
            // Failed and not Missing, so Modify leaves the file alone instead of starting a new
            // one over it.
            return Result::Failed;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return Result::Ok;
}

// Logs every line of the file that is kept out of its values, once for each
// change of the file.
void ReportProblems(const std::string& file, const FileIdentity& id, const KeyFile& parsed)
{
    bool broken = false;
    for (const auto& line : parsed.lines)
        broken = broken || line.kind == KeyFileLine::Kind::Broken;
    if (!broken) {
        Reported().Forget(file);
        return;
    }
    if (!Reported().ShouldReport(file, id))
        return;
    for (const auto& line : parsed.lines)
        if (line.kind == KeyFileLine::Kind::Broken)
            Warn(file + " line " + std::to_string(line.number) + ": " + line.problem + "; the line reads as no value.");
    Reported().Reported(file, id);
}

// parsed holds views into text, so the caller must keep text alive and unchanged while using it.
// Unless the result is Ok, parsed stays as it was; file is set in every case, for messages.
Result ReadKey(const std::string& folder, std::string& text, KeyFile& parsed, std::string& file)
{
    file = ValuesFile(folder);
    FileIdentity id;
    const Result read = ReadText(file, text, id);
    if (read != Result::Ok)
        return read;
    parsed = ParseKeyFile(text);
    ReportProblems(file, id, parsed);
    return Result::Ok;
}

// Folders of the machine hive can be read by every user, those of the user hive by their owner
// alone. A folder that exists already keeps its mode.
bool MakeFolder(const std::string& folder, Hive hive)
{
    const mode_t mode = hive == Hive::Machine ? 0755 : 0700;
    if (::mkdir(folder.c_str(), mode) == 0) {
        // The umask must not hide the machine hive from the users who read it.
        ::chmod(folder.c_str(), mode);
        return true;
    }
    // Another process may have made the folder since the caller looked, and that one serves as
    // well.
    if (errno == EEXIST) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        Warn("cannot create the key " + folder + ": a file of that name is in the way.");
        return false;
    }
    Warn("cannot create the key " + folder + ": " + Errno(errno) + ".");
    return false;
}

// The root and every folder down to the key.
bool MakeKeyFolders(Hive hive, const std::vector<std::string>& parts)
{
    const std::string root = HiveRoot(hive);
    std::vector<std::string> above;
    // Lists the folders above the root, topmost first: /var/lib/orvel/registry gives /var,
    // /var/lib and /var/lib/orvel. Starting at 1 skips the leading slash, which would give an
    // empty path.
    for (std::size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1))
        above.push_back(root.substr(0, slash));
    above.push_back(root);
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        for (const auto& folder : above)
            if (::stat(folder.c_str(), &st) != 0 && !MakeFolder(folder, hive))
                return false;
    }
    // mkdir makes one level only, so parents must come first. Something there that is not a folder
    // goes to MakeFolder as well, which finds it in the way and logs it.
    for (const auto& folder : parts)
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            if (!MakeFolder(folder, hive))
                return false;
    return true;
}

// Holds the key's lock file locked for its lifetime.
class KeyLock {
public:
    // The folder must exist, so MakeKeyFolders runs first. A failure is logged and shows only in
    // Held(), which the caller has to check before writing.
    explicit KeyLock(const std::string& folder)
    {
        const std::string file = folder + "/" + kLockFileName;
        m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            Warn("cannot open the lock " + file + ": " + Errno(errno) + ".");
            return;
        }
        // Waits without a time limit. The lock belongs to the opened file and each KeyLock opens
        // its own, so it holds off other threads of this process as well as other processes. A
        // signal can end the wait early, which then starts again.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                Warn("cannot lock " + file + ": " + Errno(errno) + ".");
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~KeyLock()
    {
        // Closing the descriptor gives up the lock; the lock file itself stays for the next
        // writer.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor and give up the lock while the other object still
    // counts on it.
    KeyLock(const KeyLock&) = delete;
    KeyLock& operator=(const KeyLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // write may take only part of the text, so the next round goes on from there.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the values file: a temporary file beside it, flushed to disk,
// renamed over it, and the folder flushed so the rename itself survives. The
// old file stays whole until the rename; a failure before it leaves the old
// file as it was and no temporary behind.
bool ReplaceFile(Hive hive, const std::string& folder, const std::string& text)
{
    const std::string file = ValuesFile(folder);
    // Lies in the key's own folder because rename does not work across file systems. mkostemp
    // fills in the six X in place, so temporary then holds the real name.
    std::string temporary = folder + "/." + std::string(kValuesFileName) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        Warn("cannot write into " + folder + ": " + Errno(errno) + ".");
        return false;
    }
    const mode_t mode = hive == Hive::Machine ? 0644 : 0600;
    // The mode is set and the content flushed before the rename, so the final name never stands
    // for a file with the wrong mode, or with data not yet on disk after a crash.
    const bool written = WriteAll(fd, text) && ::fchmod(fd, mode) == 0 && Ops().flush(fd) == 0;
    const int error = errno;
    // close stands first in the condition, so it runs after a failed write too. The earlier errno
    // is kept apart, and the log names the step that failed first.
    if (::close(fd) != 0 || !written) {
        const int closeError = errno;
        ::unlink(temporary.c_str());
        Warn("cannot write " + file + ": " + Errno(written ? closeError : error) + ".");
        return false;
    }
    if (Ops().rename(temporary.c_str(), file.c_str()) != 0) {
        // Logged before the unlink, which could change errno.
        Warn("cannot replace " + file + ": " + Errno(errno) + ".");
        ::unlink(temporary.c_str());
        return false;
    }
    // The new values are in place; a folder that cannot be flushed only
    // leaves the rename to the system's own write-back.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || Ops().flush(dir) != 0)
        Warn("cannot flush the key " + folder + " to disk: " + Errno(errno) + ".");
    if (dir >= 0)
        ::close(dir);
    return true;
}

// A new values file: a header for whoever opens it in an editor.
std::string Header(std::string_view keyPath)
{
    // Both lines read back as comments. The path has passed KeyFolder, so it holds no control
    // character that could break the line.
    return "# Orvel registry key " + std::string(keyPath) +
           "\n# One value per line: \"Name\"=type:data with the types dword, qword, sz,"
           " expand_sz, multi_sz and binary.\n";
}

// Rewrites the key's values under its lock. `change` gets the readable
// values of the file (file order) and the new line for `name` (may be
// empty to remove it); lines that are not values stay as found.
template <class Change>
Result Modify(Hive hive, std::string_view keyPath, std::string_view name, Change change)
{
    std::string folder;
    std::vector<std::string> parts;
    // Both names are checked before anything is made, so a refused one leaves no new folder
    // behind.
    if (!KeyFolder(hive, keyPath, folder, &parts) || !CheckValueName(name))
        return Result::Failed;
    if (!MakeKeyFolders(hive, parts))
        return Result::Failed;
    // Reading and replacing must happen under one lock. If two writers read the same old file, the
    // later rename would drop the value the earlier one had added.
    KeyLock lock(folder);
    if (!lock.Held())
        return Result::Failed;

    // The lines in parsed are views into this text, so it has to live until the new text is built.
    std::string old;
    KeyFile parsed;
    std::string file;
    const Result read = ReadKey(folder, old, parsed, file);
    // Going on after a failed read would write a file with this one value and lose the rest.
    // Missing goes on, with no lines and a fresh header.
    if (read == Result::Failed)
        return Result::Failed;

    std::string text = read == Result::Missing ? Header(keyPath) : std::string();
    bool found = false;
    std::string replacement;
    // Fills replacement with a whole line and its line feed, or leaves it empty for a removal. If
    // it refuses, the values file is not touched.
    const Result verdict = change(replacement);
    if (verdict != Result::Ok)
        return verdict;
    for (const auto& line : parsed.lines) {
        // Copying the cut line with a line feed added would make a shortened value look complete
        // at the next read.
        if (parsed.cutShort && &line == &parsed.lines.back())
            break;
        // Matches the value and also broken lines that repeat its name. The new line takes the
        // first one's place and the others go: with A=1, B=2, A=3, setting A to 4 leaves A=4, B=2.
        // Other broken lines have no name and are copied.
        if (!line.name.empty() && line.name == name) {
            if (!found)
                text += replacement;
            found = true;
            continue;
        }
        text += line.text;
        text.push_back('\n');
    }
    if (!found) {
        // There was nothing to remove, so the file is not rewritten. A new name goes at the end
        // instead.
        if (replacement.empty())
            return Result::Missing;
        text += replacement;
    }
    // ReadText refuses a larger file, so writing one would make every value of the key unreadable.
    if (text.size() > kMaxKeyFileBytes) {
        Warn("value \"" + std::string(name) + "\" not written: " + file + " would exceed " +
             std::to_string(kMaxKeyFileBytes) + " bytes.");
        return Result::Failed;
    }
    return ReplaceFile(hive, folder, text) ? Result::Ok : Result::Failed;
}

}  // namespace

// Keeps the pointer and not a copy, so the table must live as long as it is set. Null brings back
// the system's calls.
void SetFileOps(const FileOps* ops) { g_fileOps.store(ops ? ops : &kSystemFileOps); }

// Reads the environment at every call. For the user hive its own variable comes first, then
// XDG_CONFIG_HOME, then the home folder; the result is empty when none of them helps, and
// KeyFolder fails then.
std::string HiveRoot(Hive hive)
{
    if (hive == Hive::Machine) {
        const std::string over = NonEmptyVariable(kMachineRootVariable);
        return over.empty() ? kMachineRoot : over;
    }
    const std::string over = NonEmptyVariable(kUserRootVariable);
    if (!over.empty())
        return over;
    // The XDG folder rules ignore a relative XDG_CONFIG_HOME.
    const std::string config = NonEmptyVariable("XDG_CONFIG_HOME");
    if (!config.empty() && config.front() == '/')
        return config + "/orvel/registry";
    const std::string home = HomeFolder();
    return home.empty() ? "" : home + "/.config/orvel/registry";
}

// One set of rules serves the parts of a key path and value names, including names read from a
// file. reason may be null and is written only on a refusal.
bool IsValidName(std::string_view name, std::string* reason)
{
    auto refuse = [&](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (name.empty())
        return refuse("empty name");
    if (name.size() > kMaxNameBytes)
        return refuse("name longer than 255 bytes");
    if (name.front() == '.')
        return refuse("name beginning with '.'");
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return refuse("control character in the name");
        if (c == '/' || c == '\\')
            return refuse("separator in the name");
    }
    // A key of this name would be a folder standing where its parent's values file belongs.
    if (name == kValuesFileName)
        return refuse("name of the values file");
    std::wstring ignored;
    if (!orvel::text::Utf8ToWide(std::string(name), ignored))
        return refuse("name is not UTF-8");
    return true;
}

// out changes only with Ok. Missing stands for an absent key, an absent name and a name whose line
// is broken.
Result GetValue(Hive hive, std::string_view keyPath, std::string_view name, Value& out)
{
    std::string folder;
    if (!KeyFolder(hive, keyPath, folder) || !CheckValueName(name))
        return Result::Failed;
    std::string text, file;
    KeyFile parsed;
    const Result read = ReadKey(folder, text, parsed, file);
    if (read != Result::Ok)
        return read;
    // ParseKeyFile has marked repeated names as Broken, so at most one Value line can match.
    for (auto& line : parsed.lines)
        if (line.kind == KeyFileLine::Kind::Value && line.name == name) {
            out = std::move(line.value);
            return Result::Ok;
        }
    return Result::Missing;
}

// Makes the key if it is not there. The line is formatted inside Modify, and a refused value ends
// the call before the file is replaced.
Result SetValue(Hive hive, std::string_view keyPath, std::string_view name, const Value& value)
{
    return Modify(hive, keyPath, name, [&](std::string& line) {
        if (FormatValueLine(name, value, line))
            return Result::Ok;
        Warn("value \"" + Printable(name) + "\" not written: its text is not UTF-8 or holds a NUL character.");
        return Result::Failed;
    });
}

Result DeleteValue(Hive hive, std::string_view keyPath, std::string_view name)
{
    // Deleting from a key that does not exist must not create it.
    std::string folder;
    if (!KeyFolder(hive, keyPath, folder) || !CheckValueName(name))
        return Result::Failed;
    struct stat st {};
    if (::stat(ValuesFile(folder).c_str(), &st) != 0)
        return Result::Missing;
    // An empty line with Ok asks for removal. Modify looks again under the lock, so a value
    // removed since the check above gives Missing.
    return Modify(hive, keyPath, name, [](std::string& line) {
        line.clear();
        return Result::Ok;
    });
}

// The list is emptied first, so no old entries remain after a failure. Values come in file order,
// and broken lines are left out.
Result EnumValues(Hive hive, std::string_view keyPath, std::vector<NamedValue>& out)
{
    out.clear();
    std::string folder;
    if (!KeyFolder(hive, keyPath, folder))
        return Result::Failed;
    std::string text, file;
    KeyFile parsed;
    const Result read = ReadKey(folder, text, parsed, file);
    if (read == Result::Missing) {
        // A key without a values file is still a key, as CreateKey makes only the folder. It gives
        // Ok with an empty list.
        struct stat st {};
        return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? Result::Ok : Result::Missing;
    }
    if (read != Result::Ok)
        return read;
    for (auto& line : parsed.lines)
        if (line.kind == KeyFileLine::Kind::Value)
            out.push_back({std::move(line.name), std::move(line.value)});
    return Result::Ok;
}

// Makes missing parents too, and succeeds when the key is there already. No values file is
// written.
Result CreateKey(Hive hive, std::string_view keyPath)
{
    std::string folder;
    std::vector<std::string> parts;
    if (!KeyFolder(hive, keyPath, folder, &parts))
        return Result::Failed;
    return MakeKeyFolders(hive, parts) ? Result::Ok : Result::Failed;
}

// Subkeys are folders inside the key, so they go with it. KeyFolder refuses an empty path, so the
// call cannot be given the hive's root.
Result DeleteKeyTree(Hive hive, std::string_view keyPath)
{
    std::string folder;
    if (!KeyFolder(hive, keyPath, folder))
        return Result::Failed;
    struct stat st {};
    // lstat does not follow links: a symbolic link in the key's place reads as Missing and its
    // target is left alone.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Result::Missing;
    std::error_code error;
    // With an error code the call reports a failure instead of throwing. Part of the tree may be
    // gone by then.
    std::filesystem::remove_all(folder, error);
    if (error) {
        Warn("key \"" + Printable(keyPath) + "\" not removed: " + error.message() + ".");
        return Result::Failed;
    }
    return Result::Ok;
}

}  // namespace platform::registry
