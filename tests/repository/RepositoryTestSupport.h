// Small helpers shared by the repository tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "command/repository/IOrvelEntityClassroom.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/IOrvelEntityUser.h"

namespace orvel::test {

// Binary mode returns the bytes exactly as stored. A file that cannot be opened gives an empty
// string, just like an empty file.
inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    // Old content is replaced, not appended to. A failed open goes unreported, so the folder must
    // exist beforehand.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// Upper-case 8-4-4-4-12 hexadecimal groups.
inline bool IsGuidText(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The first group fills 0 to 7, so its dash is at 8; each group of four then moves the
        // next dash on by five: 13, 18, 23. The last twelve digits end at 35, hence the length of
        // 36.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// Null when the user does not also implement IOrvelEntityInfo, so tests can check the result as a
// condition.
inline std::shared_ptr<IOrvelEntityInfo> Info(const std::shared_ptr<IOrvelEntityUser>& user)
{
    return std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
}

inline std::vector<std::string> UserIds(const std::list<std::shared_ptr<IOrvelEntityUser>>& users)
{
    std::vector<std::string> ids;
    for (const auto& user : users)
        ids.push_back(user->GetId());
    return ids;
}

inline std::vector<std::string> UserIds(IOrvelEntityClassroom& classroom, int filter)
{
    std::list<std::shared_ptr<IOrvelEntityUser>> users;
    classroom.GetUsers(filter, users);
    return UserIds(users);
}

// File names directly in `folder`, sorted.
inline std::vector<std::string> FileNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The directory iterator promises no order, so sorting makes the result comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace orvel::test
