// A fresh folder under the system's temporary folder, removed with its contents.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace orvel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string Str() const { return m_path.string(); }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

class TempDirTest : public ::testing::Test {
protected:
    TempDir m_dir;
};

}  // namespace orvel::test
