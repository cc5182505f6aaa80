/*
 * Keeps the disk side of chunked file transfers in two maps, one for files read here and one for
 * files being received, both under m_mutex. AddOutgoingFile opens a file and hands out an id, and
 * ReadChunk then serves ranges of it by that id. A received file starts in WriteChunk: the first
 * chunk under an unknown key creates it in the incoming folder, later chunks fill it, and the one
 * that reaches the announced size closes it and drops its entry. SetIncomingFolder therefore has
 * to come before the first chunk. An entry marked failed stays in its map and refuses further
 * chunks until it is removed or, for an outgoing file, registered again.
 */
#include "command/engines/OrvelFileManager.h"

#include <sys/types.h>

#include <climits>
#include <cwctype>
#include <limits>

#include "command/messages/OrvelPacketLineScope.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"
#include "platform/log/OrvelLogText.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kFnvOffsetBasis = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

// 32-bit FNV-1a over the UTF-16 units of the path, low byte first.
std::uint32_t HashPathText(const std::wstring& path)
{
    std::uint32_t hash = kFnvOffsetBasis;
    // Hashing UTF-16 units keeps the result independent of the width of wchar_t. Each unit takes
    // two rounds, so "A" (0x0041) feeds 0x41 and then 0x00; an empty path gives the offset basis,
    // 2166136261.
    for (char16_t unit : orvel::text::ToUtf16(path)) {
        hash = (hash ^ static_cast<std::uint8_t>(unit & 0xFF)) * kFnvPrime;
        hash = (hash ^ static_cast<std::uint8_t>(unit >> 8)) * kFnvPrime;
    }
    return hash;
}

// A path of this machine from wide text; empty when the text has no UTF-8 form.
fs::path LocalPath(const std::wstring& text)
{
    std::string utf8;
    if (!orvel::text::WideToUtf8(text, utf8))
        return {};
    return fs::path(utf8);
}

std::wstring WideOf(const fs::path& path)
{
    std::wstring wide;
    orvel::text::Utf8ToWide(path.string(), wide);
    return wide;
}

bool SeekTo(std::FILE* file, std::uint64_t offset)
{
    // off_t is signed, so a larger offset would turn negative in the cast and seek to the wrong
    // place or fail obscurely.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// True when the file was closed with every byte written.
bool CloseFile(std::FILE*& file)
{
    if (!file)
        return true;
    const bool closed = std::fclose(file) == 0;
    // After fclose the stream may not be touched again, even when it reported an error, so the
    // pointer is cleared either way. That also lets an entry's destructor call CloseFile once more
    // without harm.
    file = nullptr;
    return closed;
}

bool IsControl(wchar_t c)
{
    // The C0 range, delete (0x7F) and the C1 range 0x80 to 0x9F; 0xA0 is the first value above
    // them that passes.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

// A line about a received chunk, which its sender can make the teacher
// write again and again: once a minute per computer, through the peer line
// scope of the connection that reads it.
void LogReceived(std::string_view text)
{
    COrvelPacketLineScope::Write(orvel::log::Error, text);
}

}  // namespace

// A file still being received. Its destructor closes the stream but leaves the file on disk;
// deleting it is up to DiscardIncomingFile and CloseIncomingFiles.
struct COrvelFileManager::IncomingEntry {
    std::uint64_t nFileSize = 0;
    fs::path path;
    std::FILE* file = nullptr;
    std::uint64_t nPosition = 0;  // where the next write goes without a seek
    bool bFailed = false;

    ~IncomingEntry() { CloseFile(file); }
};

// One open file shared by everyone who reads it. The size is taken once, at registration, and
// every ReadChunk is measured against it, whatever happens to the file later.
struct COrvelFileManager::OutgoingEntry {
    std::uint64_t nFileSize = 0;
    std::wstring strPath;  // exactly as registered
    std::wstring strName;
    std::FILE* file = nullptr;
    std::uint64_t nPosition = 0;
    bool bFailed = false;
    std::uint32_t nRegistrations = 1;

    ~OutgoingEntry() { CloseFile(file); }
};

COrvelFileManager::COrvelFileManager() = default;

// Defaulted here, where both entry types are complete, because destroying the owned entries needs
// their destructors. Open files get closed, but unfinished incoming ones stay on disk unless
// CloseIncomingFiles ran before.
COrvelFileManager::~COrvelFileManager() = default;

void COrvelFileManager::SetIncomingFolder(const std::wstring& folder)
{
    try {
        std::lock_guard lock(m_mutex);
        // Matters only for files created from now on: an entry keeps the full path it was created
        // with.
        m_strIncomingFolder = folder;
    }
    ORVEL_CATCH_ALL()
}

std::wstring COrvelFileManager::GetIncomingFolder() const
{
    try {
        std::lock_guard lock(m_mutex);
        return m_strIncomingFolder;
    }
    ORVEL_CATCH_ALL(std::wstring())
}

// Returns 0 when the file is registered and 1 when it is not. fileId is set before the file is
// opened, so it holds a value after a failure too and must not be taken as a sign of success.
int COrvelFileManager::AddOutgoingFile(const std::wstring& path, std::uint64_t& fileId)
{
    try {
        std::lock_guard lock(m_mutex);
        const std::uint64_t hash = HashPathText(path);
        // Another path text with the same hash keeps its id; this one takes the
        // next id with the same low half that is free or already its own.
        std::uint64_t id = hash;
        for (std::uint64_t round = 1;; ++round) {
            auto found = m_mapOutgoing.find(id);
            if (found == m_mapOutgoing.end() || found->second->strPath == path)
                break;
            // The hash fills the low 32 bits and the round the high ones: with hash 0x1234ABCD
            // taken by another path, round 1 tries 0x11234ABCD and round 2 tries 0x21234ABCD.
            id = hash | (round << 32);
        }
        fileId = id;

        auto found = m_mapOutgoing.find(id);
        // A path already registered is only counted: the file is neither reopened nor measured
        // again. A failed entry falls through and is replaced by a fresh one whose count starts at
        // 1; if the reopening fails, the failed entry stays.
        if (found != m_mapOutgoing.end() && !found->second->bFailed) {
            ++found->second->nRegistrations;
            return 0;
        }
        auto entry = std::make_unique<OutgoingEntry>();
        entry->strPath = path;
        entry->strName = GetFileName(path);
        const fs::path local = LocalPath(path);
        std::error_code error;
        // With an error_code a missing path gives false instead of throwing. Directories are
        // turned away here because fopen can succeed on one for reading, with only the later reads
        // failing.
        if (local.empty() || !fs::is_regular_file(local, error)) {
            orvel::log::Write(orvel::log::Error, "COrvelFileManager::AddOutgoingFile failed to open file");
            return 1;
        }
        entry->nFileSize = fs::file_size(local, error);
        if (error) {
            orvel::log::Write(orvel::log::Error, "COrvelFileManager::AddOutgoingFile failed to open file");
            return 1;
        }
        entry->file = std::fopen(local.c_str(), "rb");
        if (!entry->file) {
            orvel::log::Write(orvel::log::Error, "COrvelFileManager::AddOutgoingFile failed to open file");
            return 1;
        }
        m_mapOutgoing[id] = std::move(entry);  // a failed entry there is closed and freed
        return 0;
    }
    ORVEL_CATCH_ALL(1)
}

// Appends the chunk behind what `out` already holds and returns kChunkLast when it reaches the
// registered size. Name and path are filled as soon as a usable entry is found, so they are set
// even when the read itself then fails.
int COrvelFileManager::ReadChunk(std::uint64_t fileId, std::uint64_t offset,
                                 const std::shared_ptr<COrvelMemoryBuffer>& out, std::uint32_t chunkSize,
                                 std::wstring& fileName, std::wstring& filePath)
{
    try {
        std::lock_guard lock(m_mutex);
        auto found = m_mapOutgoing.find(fileId);
        if (found == m_mapOutgoing.end() || found->second->bFailed || !found->second->file) {
            orvel::log::Write(orvel::log::Error, "COrvelFileManager::ReadChunk the file does not exist");
            return kChunkFailed;
        }
        OutgoingEntry& entry = *found->second;
        filePath = entry.strPath;
        fileName = entry.strName;

        // The registered size is what the peers were told: a read beyond it,
        // or a file that ends before it, cannot give them the file.
        if (offset > entry.nFileSize) {
            orvel::log::Write(orvel::log::Error, "COrvelFileManager::ReadChunk failed to seek");
            return kChunkFailed;
        }
        const std::uint64_t remaining = entry.nFileSize - offset;
        // With a size of 2500 and chunks of 1000, offset 1000 leaves 1500 and gives kChunkDone
        // with 1000 bytes; offset 2000 leaves 500 and gives kChunkLast with 500. An offset equal
        // to the size leaves nothing to read and ends below without touching `out`, as for an
        // empty file.
        const bool last = remaining <= chunkSize;
        const auto length = static_cast<std::uint32_t>(last ? remaining : chunkSize);
        if (length == 0)
            return kChunkLast;
        if (!out || out->GetSize() > static_cast<std::uint32_t>(INT32_MAX) - length ||
            !out->Reserve(out->GetSize() + length)) {
            orvel::log::Write(orvel::log::Error, "COrvelFileManager::ReadChunk failed to allocate memory for reading");
            return kChunkFailed;
        }
        // Chunks read in order need no seek: after bytes 0 to 999 the position is already 1000.
        // Readers at different places share this one stream, so each change of reader may cost a
        // seek.
        if (entry.nPosition != offset && !SeekTo(entry.file, offset)) {
            orvel::log::Write(orvel::log::Error, "COrvelFileManager::ReadChunk failed to seek");
            return kChunkFailed;
        }
        entry.nPosition = offset;
        const std::uint32_t used = out->GetSize();
        const std::size_t got = std::fread(out->GetData() + used, 1, length, entry.file);
        entry.nPosition += got;
        if (got != length) {
            // The file shrank since it was registered: every peer would get a
            // cut file, so the entry is of no further use.
            entry.bFailed = true;
            orvel::log::Write(orvel::log::Error, "COrvelFileManager::ReadChunk failed to read from file");
            return kChunkFailed;
        }
        // fread wrote straight into the memory, past the buffer's own bookkeeping, so its position
        // is moved behind the new bytes by hand.
        out->Seek(static_cast<std::int32_t>(used + length), 0);
        return last ? kChunkLast : kChunkDone;
    }
    ORVEL_CATCH_ALL(kChunkFailed)
}

void COrvelFileManager::RemoveOutgoingFile(std::uint64_t fileId)
{
    try {
        std::lock_guard lock(m_mutex);
        // Erasing the entry closes its file at once, whatever its registration count says. A later
        // ReadChunk with this id fails.
        if (m_mapOutgoing.erase(fileId) == 0)
            orvel::log::Write(orvel::log::Warning,
                              "COrvelFileManager::RemoveOutgoingFile attempting to remove inexisting file from map");
    }
    ORVEL_CATCH_ALL()
}

// `fileName` goes both ways: on the first chunk it brings the name the sender gave, and on return
// it holds the name the file really got, which differs after a clash. For later chunks the
// incoming value is ignored, since the key alone finds the file.
int COrvelFileManager::WriteChunk(const IncomingFileKey& key, std::uint64_t offset,
                                  const std::shared_ptr<COrvelMemoryBuffer>& data, std::uint64_t fileSize,
                                  std::wstring& fileName, std::wstring& filePath)
{
    try {
        std::lock_guard lock(m_mutex);
        auto found = m_mapIncoming.find(key);
        if (found == m_mapIncoming.end()) {
            // AddIncomingFile locks m_mutex again while it is held here, so the mutex has to stay
            // recursive.
            if (AddIncomingFile(key, fileName, fileSize) == 0)
                found = m_mapIncoming.find(key);
        }
        if (found == m_mapIncoming.end()) {
            LogReceived("COrvelFileManager::WriteChunk the file does not exist");
            return kChunkFailed;
        }
        IncomingEntry& entry = *found->second;
        filePath = WideOf(entry.path);
        fileName = WideOf(entry.path.filename());
        // A failed entry is kept rather than erased: without it the next chunk would find no key
        // and start a second file under a new name.
        if (entry.bFailed || !entry.file) {
            LogReceived("COrvelFileManager::WriteChunk the file does not exist");
            return kChunkFailed;
        }

        // The first chunk fixed the file's size: a chunk that announces
        // another one is not a chunk of this file.
        if (fileSize != entry.nFileSize) {
            entry.bFailed = true;
            LogReceived("COrvelFileManager::WriteChunk chunk announces another file size");
            return kChunkFailed;
        }
        const std::uint32_t bytes = data ? data->GetSize() : 0;
        // Comparing with the room left avoids a sum that could wrap for a huge offset. In a file
        // of 1000 bytes, offset 900 takes 100 bytes but not 101.
        if (offset > entry.nFileSize || bytes > entry.nFileSize - offset) {
            entry.bFailed = true;
            LogReceived("COrvelFileManager::WriteChunk chunk ends past the file size");
            return kChunkFailed;
        }
        if (bytes != 0) {
            if (entry.nPosition != offset && !SeekTo(entry.file, offset)) {
                entry.bFailed = true;
                LogReceived("COrvelFileManager::WriteChunk failed to seek");
                return kChunkFailed;
            }
            entry.nPosition = offset;
            if (std::fwrite(data->GetData(), 1, bytes, entry.file) != bytes) {
                entry.bFailed = true;
                LogReceived("COrvelFileManager::WriteChunk failed to write to file");
                return kChunkFailed;
            }
            entry.nPosition += bytes;
        }
        // Completion is judged by where this chunk ends, not by a count of bytes received, so the
        // chunk that ends the file has to be written last. An empty file is complete with its
        // first chunk: 0 + 0 equals the size 0.
        if (offset + bytes != entry.nFileSize)
            return kChunkDone;
        // Buffered bytes reach the disk only now: a file is complete when they did.
        if (!CloseFile(entry.file)) {
            entry.bFailed = true;
            LogReceived("COrvelFileManager::WriteChunk failed to write to file");
            return kChunkFailed;
        }
        // Once out of the map, the finished file is beyond the reach of DiscardIncomingFile and
        // CloseIncomingFiles, which would delete it. `entry` refers to freed memory from here on.
        m_mapIncoming.erase(found);
        return kChunkLast;
    }
    ORVEL_CATCH_ALL(kChunkFailed)
}

// Tries the name as given, then with a number before the extension: a.txt, a1.txt, a2.txt, up to
// kMaxNameClashes. Only the last extension counts, so x.tar.gz becomes x.tar1.gz. It reads the
// folder without locking, so the caller must hold m_mutex.
std::FILE* COrvelFileManager::CreateIncomingFile(const std::string& safeName, fs::path& created)
{
    const fs::path folder = LocalPath(m_strIncomingFolder);
    const fs::path name(safeName);
    const std::string stem = name.stem().string();
    const std::string extension = name.extension().string();
    for (unsigned n = 0; n <= kMaxNameClashes; ++n) {
        // safeName must be a bare file name: joining an absolute path with "/" would discard the
        // folder.
        const fs::path candidate = folder / (n == 0 ? safeName : stem + std::to_string(n) + extension);
        // "x": created here or not at all, and never through a link left in the folder.
        if (std::FILE* file = std::fopen(candidate.c_str(), "wbx")) {
            created = candidate;
            return file;
        }
        std::error_code error;
        // Tells a taken name from a folder that cannot be written. If nothing exists under the
        // name and the open still failed, other numbers would fail as well. The link itself is
        // examined, so a dangling link counts as taken, just as it does for the exclusive open.
        const auto status = fs::symlink_status(candidate, error);
        if (error || status.type() == fs::file_type::not_found || status.type() == fs::file_type::none)
            return nullptr;  // not a clash: the folder refuses the file
    }
    LogReceived("COrvelFileManager::AddIncomingFile no free name for the file");
    return nullptr;
}

// Returns 0 once the file exists on disk and its entry is in the map. The announced size is only
// recorded here; WriteChunk holds each chunk to it.
int COrvelFileManager::AddIncomingFile(const IncomingFileKey& key, const std::wstring& fileName,
                                       std::uint64_t fileSize)
{
    try {
        std::lock_guard lock(m_mutex);
        // Without a folder the name would land in the working folder,
        // wherever the process happens to run.
        if (m_strIncomingFolder.empty() || LocalPath(m_strIncomingFolder).empty()) {
            LogReceived("COrvelFileManager::AddIncomingFile failed to open file");
            return 1;
        }
        auto entry = std::make_unique<IncomingEntry>();
        entry->nFileSize = fileSize;
        entry->file = CreateIncomingFile(SafeReceivedFileName(fileName), entry->path);
        if (!entry->file) {
            LogReceived("COrvelFileManager::AddIncomingFile failed to open file");
            return 1;
        }
        // An entry already under this key would be replaced and its file closed but left on disk;
        // WriteChunk calls this only when the key is unknown.
        m_mapIncoming[key] = std::move(entry);
        return 0;
    }
    ORVEL_CATCH_ALL(1)
}

bool COrvelFileManager::FailIncomingFile(const IncomingFileKey& key, std::wstring& fileName, std::wstring& filePath)
{
    try {
        std::lock_guard lock(m_mutex);
        auto found = m_mapIncoming.find(key);
        if (found == m_mapIncoming.end())
            return false;
        // Only marks the entry: the file stays open and on disk, and later chunks are refused,
        // until the entry is removed or discarded.
        found->second->bFailed = true;
        filePath = WideOf(found->second->path);
        fileName = WideOf(found->second->path.filename());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelFileManager::RemoveIncomingFile(const IncomingFileKey& key)
{
    try {
        std::lock_guard lock(m_mutex);
        // Forgets the entry and closes its file, but leaves what was written on disk, unlike
        // DiscardIncomingFile.
        if (m_mapIncoming.erase(key) == 0)
            orvel::log::Write(orvel::log::Warning,
                              "COrvelFileManager::RemoveIncomingFile attempting to remove inexisting file from map");
    }
    ORVEL_CATCH_ALL()
}

bool COrvelFileManager::DiscardIncomingFile(const IncomingFileKey& key, std::wstring& fileName,
                                            std::wstring& filePath)
{
    try {
        std::lock_guard lock(m_mutex);
        auto found = m_mapIncoming.find(key);
        if (found == m_mapIncoming.end())
            return false;
        IncomingEntry& entry = *found->second;
        // Copied out before the erase below, which destroys the entry and its path. The result is
        // true whenever the key was known, even if the deletion failed; that is only logged.
        filePath = WideOf(entry.path);
        fileName = WideOf(entry.path.filename());
        CloseFile(entry.file);
        std::error_code error;
        // A file that is already gone is no error for fs::remove, so nothing is logged for it.
        fs::remove(entry.path, error);
        if (error)
            orvel::log::Write(orvel::log::Error, "COrvelFileManager::DiscardIncomingFile failed to delete " +
                                                     orvel::log::Escaped(entry.path.string()) + ": " +
                                                     error.message());
        m_mapIncoming.erase(found);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelFileManager::GetIncomingFileIds(std::vector<IncomingFileKey>& keys)
{
    try {
        std::lock_guard lock(m_mutex);
        // Keys are added behind whatever the vector already holds; it is not cleared first.
        for (const auto& [key, entry] : m_mapIncoming)
            keys.push_back(key);
    }
    ORVEL_CATCH_ALL()
}

bool COrvelFileManager::CloseIncomingFiles()
{
    try {
        std::lock_guard lock(m_mutex);
        bool result = true;
        // Completed files left the map in WriteChunk, so what is deleted here are unfinished or
        // failed ones. A deletion that fails turns the result false but does not stop the others.
        for (auto& [key, entry] : m_mapIncoming) {
            CloseFile(entry->file);
            std::error_code error;
            fs::remove(entry->path, error);
            if (error) {
                orvel::log::Write(orvel::log::Error,
                                  "COrvelFileManager::CloseIncomingFiles failed to delete " +
                                      orvel::log::Escaped(entry->path.string()) + ": " + error.message());
                result = false;
            }
        }
        m_mapIncoming.clear();
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelFileManager::CloseOutgoingFiles()
{
    try {
        std::lock_guard lock(m_mutex);
        // Entries close their files as they are destroyed, and every id handed out so far becomes
        // unknown to ReadChunk.
        m_mapOutgoing.clear();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelFileManager::CloseAllFiles()
{
    // Both results are taken before they are combined: joining the calls directly with && would
    // skip the outgoing files when an incoming one could not be deleted.
    const bool incoming = CloseIncomingFiles();
    const bool outgoing = CloseOutgoingFiles();
    return incoming && outgoing;
}

std::size_t COrvelFileManager::GetOutgoingCount()
{
    std::lock_guard lock(m_mutex);
    return m_mapOutgoing.size();
}

std::uint32_t COrvelFileManager::GetRegistrationCount(std::uint64_t fileId)
{
    std::lock_guard lock(m_mutex);
    auto found = m_mapOutgoing.find(fileId);
    // An unknown id counts as 0, while a registered file has at least 1.
    return found == m_mapOutgoing.end() ? 0 : found->second->nRegistrations;
}

std::wstring GetFileName(const std::wstring& path)
{
    try {
        // A path that ends in a separator has no file name and gives an empty string.
        return WideOf(LocalPath(path).filename());
    }
    ORVEL_CATCH_ALL(std::wstring())
}

std::uint64_t GetFileSize(const std::wstring& path)
{
    try {
        const fs::path local = LocalPath(path);
        std::error_code error;
        if (local.empty() || !fs::is_regular_file(local, error))
            return 0;
        const std::uint64_t size = fs::file_size(local, error);
        // 0 stands for an empty file as well as for one that is missing, not regular or unreadable
        // in size, so callers cannot tell these apart. On an error file_size returns its largest
        // value, which must not get out.
        return error ? 0 : size;
    }
    ORVEL_CATCH_ALL(0)
}

// Reduces a name sent by another computer to one bare component that CreateIncomingFile can join
// to the folder. What cannot be used, such as "docs/" (nothing left after the cut) or "a/..",
// becomes kFallbackName.
std::string SafeReceivedFileName(const std::wstring& sent)
{
    try {
        std::wstring name = sent;
        // Both separators are cut on every platform, because the sender may run another system:
        // "C:\docs\a.txt" leaves "a.txt", though a backslash is an ordinary character in POSIX
        // names.
        const auto separator = name.find_last_of(L"/\\");
        if (separator != std::wstring::npos)
            name.erase(0, separator + 1);
        // A drive prefix can remain without any separator: "C:a.txt" becomes "a.txt". This has to
        // come before the dot check below, since "C:.." turns into ".." only here.
        if (name.size() >= 2 && name[1] == L':' && std::iswalpha(name[0]) && name[0] < 0x80)
            name.erase(0, 2);
        bool plain = !name.empty() && name != L"." && name != L"..";
        for (wchar_t c : name)
            plain = plain && !IsControl(c);
        std::string utf8;
        if (!plain || !orvel::text::WideToUtf8(name, utf8))
            return COrvelFileManager::kFallbackName;
        return utf8;
    }
    ORVEL_CATCH_ALL(std::string(COrvelFileManager::kFallbackName))
}
