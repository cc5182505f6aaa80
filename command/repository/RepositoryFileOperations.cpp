#include "command/repository/RepositoryFileOperations.h"

#include <stdexcept>

#include <boost/filesystem.hpp>

#include "command/messages/RandomStringGenerator.h"
#include "platform/base/OrvelFileSync.h"

namespace fs = boost::filesystem;

namespace orvel::repository {

namespace {

// boost::filesystem::path holds the bytes as given; on this platform that is
// the UTF-8 text itself.
fs::path ToPath(const std::string& utf8)
{
    return fs::path(utf8);
}

}  // namespace

bool PathExists(const std::string& path)
{
    return fs::exists(ToPath(path));
}

bool CreateFolder(const std::string& folder)
{
    if (folder.empty())
        throw std::invalid_argument("no folder to create");
    return fs::create_directories(ToPath(folder));
}

bool ListStorageFiles(const std::string& folder, const std::string& extension, std::list<std::string>& paths)
{
    paths.clear();
    const fs::path root = ToPath(folder);
    if (!fs::is_directory(root))
        return false;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        if (!fs::is_regular_file(entry.status()))
            continue;
        const fs::path& path = entry.path();
        const std::string name = path.filename().string();
        if (name.compare(0, 2, "._") == 0)
            continue;
        if (path.extension().string() != extension)
            continue;
        paths.push_back(folder + name);
    }
    return true;
}

bool BackupFile(const std::string& path)
{
    if (!PathExists(path))
        return true;
    boost::system::error_code error;
    fs::copy_file(ToPath(path), ToPath(path + ".bak"), fs::copy_options::overwrite_existing, error);
    return !error;
}

bool RemoveFile(const std::string& path)
{
    if (!PathExists(path))
        return true;
    return fs::remove(ToPath(path));
}

bool RemoveBackup(const std::string& path)
{
    return RemoveFile(path + ".bak");
}

std::string TemporaryPathFor(const std::string& path)
{
    return path + "." + CRandomStringGenerator().Generate(8, "abcdefghijklmnopqrstuvwxyz0123456789") + ".tmp";
}

bool IsSamePath(const std::string& first, const std::string& second)
{
    if (first == second)
        return true;
    boost::system::error_code error;
    const bool same = fs::equivalent(ToPath(first), ToPath(second), error);
    return !error && same;
}

void MoveOver(const std::string& from, const std::string& to)
{
    // The bytes reach the disk before the rename makes them the file, so a
    // power cut leaves the old file or the new one, never an empty one.
    if (!platform::SyncFile(from))
        throw std::runtime_error("cannot flush " + from + " to the disk");
    // rename(2) replaces the target in one step within a file system.
    fs::rename(ToPath(from), ToPath(to));
    // And the rename itself is kept. Some file systems cannot flush a folder;
    // the file is in place all the same.
    platform::SyncFolder(ToPath(to).parent_path().string());
}

}  // namespace orvel::repository
