// The file work of the local classroom repository. Paths are UTF-8 text.
// These functions raise file-system errors (access denied and the like) as
// exceptions; their callers' catch-alls turn them into failures.
#pragma once

#include <list>
#include <string>

namespace orvel::repository {

// Present as anything: file, folder or other.
bool PathExists(const std::string& path);
// Makes the folder and its missing parents; false when it is a folder already.
// Throws when it cannot be made, an empty path included.
bool CreateFolder(const std::string& folder);
// Regular files directly in `folder` whose extension is exactly `extension`,
// except names beginning "._"; each as `folder` followed by the file name.
// False when the folder is missing or not a folder.
bool ListStorageFiles(const std::string& folder, const std::string& extension, std::list<std::string>& paths);
// Copies the file to `path` + ".bak", replacing an older backup; true when
// there is no file. A failed copy is a false result, not an exception.
bool BackupFile(const std::string& path);
// True when the file is gone afterwards.
bool RemoveFile(const std::string& path);
bool RemoveBackup(const std::string& path);
// Writes through `write` into a new temporary file next to `path`, then moves
// it over `path` in one step, so a reader or a crash sees either the old or
// the new file, never a part of one. `write` gets the temporary path and
// reports success; on any failure the temporary file is removed and `path`
// is untouched.
template <typename Writer>
bool ReplaceFile(const std::string& path, Writer&& write);

// The name ReplaceFile writes to before the move: `path`, a random part and
// ".tmp", so that the listing of classroom files never takes it.
std::string TemporaryPathFor(const std::string& path);
// Moves `from` over `to`; throws on failure.
void MoveOver(const std::string& from, const std::string& to);

template <typename Writer>
bool ReplaceFile(const std::string& path, Writer&& write)
{
    const std::string temporary = TemporaryPathFor(path);
    try {
        if (!write(temporary)) {
            RemoveFile(temporary);
            return false;
        }
        MoveOver(temporary, path);
        return true;
    } catch (...) {
        try {
            RemoveFile(temporary);
        } catch (...) {
        }
        throw;
    }
}

}  // namespace orvel::repository

namespace orvel::repository {

// The same text, or two existing paths naming the same file or folder.
bool IsSamePath(const std::string& first, const std::string& second);

}  // namespace orvel::repository
