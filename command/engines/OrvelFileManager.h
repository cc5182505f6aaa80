// The file-system side of the file-transfer engine: the files being sent
// (read chunk by chunk at given offsets, one open file serving every peer)
// and the files being received (written chunk by chunk into the incoming
// folder). It knows nothing of the network; every operation holds the one
// recursive mutex for its whole run.
//
// Received files are keyed by their sender and the sender's file id, so two
// students that happen to use the same id never write into one file. Their
// names come from the peer: only the last element of the name is used, and
// a name that is no plain file name gets a fallback, so nothing a peer sends
// places a file outside the incoming folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class COrvelMemoryBuffer;

// Who sends a received file and under which id; ordered by file id first.
struct IncomingFileKey {
    std::uint16_t nSender = 0;  // session-layer id of the sending peer
    std::uint64_t nFileId = 0;  // the id the sender announces

    friend bool operator<(const IncomingFileKey& a, const IncomingFileKey& b)
    {
        return a.nFileId != b.nFileId ? a.nFileId < b.nFileId : a.nSender < b.nSender;
    }
    friend bool operator==(const IncomingFileKey& a, const IncomingFileKey& b) = default;
};

class COrvelFileManager {
public:
    // Results of ReadChunk and WriteChunk; the Add operations give 0 or 1.
    static constexpr int kChunkDone = 0;
    static constexpr int kChunkFailed = 1;
    static constexpr int kChunkLast = 2;
    // Numbered names tried after a clash ("report1.docx" ... "report9999.docx").
    static constexpr unsigned kMaxNameClashes = 9999;
    // The name a received file gets when the one sent is no plain file name.
    static constexpr const char* kFallbackName = "received file";

    COrvelFileManager();
    // Closes what is still open; deletes nothing.
    ~COrvelFileManager();
    COrvelFileManager(const COrvelFileManager&) = delete;
    COrvelFileManager& operator=(const COrvelFileManager&) = delete;

    // Files received from now on are created there. Entries already open stay.
    void SetIncomingFolder(const std::wstring& folder);
    std::wstring GetIncomingFolder() const;

    // Registers a file to be sent, or counts one more registration of the
    // same path text. fileId is set also on failure. Two different path
    // texts never share an id: a clash of their hashes moves the later one
    // to another id.
    int AddOutgoingFile(const std::wstring& path, std::uint64_t& fileId);
    // Appends the chunk at `offset` (at most chunkSize bytes) to `out`: 0 when
    // more follows, 2 for the last chunk (also an empty one at the end), 1 on
    // failure, which includes a file that ends before its registered size.
    int ReadChunk(std::uint64_t fileId, std::uint64_t offset, const std::shared_ptr<COrvelMemoryBuffer>& out,
                  std::uint32_t chunkSize, std::wstring& fileName, std::wstring& filePath);
    void RemoveOutgoingFile(std::uint64_t fileId);

    // Writes the used bytes of `data` at `offset`, registering the file first
    // when the key is new: 0 when the file continues, 2 when this write ends
    // exactly at the announced size (the file is then closed and forgotten),
    // 1 on failure. Bytes past the announced size are refused. Any failure
    // marks the file failed: it is never completed afterwards. fileName comes
    // in as sent and goes out as the name used on disk.
    int WriteChunk(const IncomingFileKey& key, std::uint64_t offset, const std::shared_ptr<COrvelMemoryBuffer>& data,
                   std::uint64_t fileSize, std::wstring& fileName, std::wstring& filePath);
    // Creates the file in the incoming folder (numbered when the name is taken).
    int AddIncomingFile(const IncomingFileKey& key, const std::wstring& fileName, std::uint64_t fileSize);
    // Marks a registered file failed and tells its name and path on disk;
    // false when the key is not registered.
    bool FailIncomingFile(const IncomingFileKey& key, std::wstring& fileName, std::wstring& filePath);
    // Closes and forgets; the file stays on disk.
    void RemoveIncomingFile(const IncomingFileKey& key);
    // Closes, forgets and deletes an unfinished file, and tells its name and
    // path as they were on disk; false when the key is not registered.
    bool DiscardIncomingFile(const IncomingFileKey& key, std::wstring& fileName, std::wstring& filePath);

    // Appends the keys of the files still being received, in key order.
    void GetIncomingFileIds(std::vector<IncomingFileKey>& keys);
    // Closes every received file and deletes them: the ones still registered
    // are unfinished. False when some file could not be closed or deleted
    // (the others are handled all the same).
    bool CloseIncomingFiles();
    // Closes every file being sent.
    bool CloseOutgoingFiles();
    bool CloseAllFiles();

    // The registered files, for tests and diagnostics.
    std::size_t GetOutgoingCount();
    std::uint32_t GetRegistrationCount(std::uint64_t fileId);

private:
    struct IncomingEntry;
    struct OutgoingEntry;
    using IncomingMap = std::map<IncomingFileKey, std::unique_ptr<IncomingEntry>>;
    using OutgoingMap = std::map<std::uint64_t, std::unique_ptr<OutgoingEntry>>;

    // The free path for a received file, or an empty path.
    std::FILE* CreateIncomingFile(const std::string& safeName, std::filesystem::path& created);

    mutable std::recursive_mutex m_mutex;
    IncomingMap m_mapIncoming;
    OutgoingMap m_mapOutgoing;
    std::wstring m_strIncomingFolder;
};

// The file-name part of a local path ("" when there is none).
std::wstring GetFileName(const std::wstring& path);
// The size of a regular file (0 for a missing file, a folder, or on failure).
std::uint64_t GetFileSize(const std::wstring& path);
// The name, as UTF-8, under which a file named `sent` by a peer is created:
// the last element after splitting on both separators, without a drive
// prefix; the fallback name for "", ".", "..", control characters and text
// that is not valid Unicode.
std::string SafeReceivedFileName(const std::wstring& sent);
