/*
 * Makes a uniquely named folder on construction and deletes its whole tree on destruction.
 */
#include "tests/support/TempDir.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <stdlib.h>

namespace orvel::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-test-XXXXXX").string();
    // Replaces the X's in place, so the pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error(std::string("cannot make a temporary folder: ") + std::strerror(errno));
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace orvel::test
