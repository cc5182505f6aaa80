// Real resource files for tests: entries written into a folder and compiled
// with Qt's resource compiler into one binary resource file.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <QtGui/QColor>

namespace orvel::test {

// Entry name ("BRANDS/BRAND_INI", "STRING/666") to its bytes.
using ResourceEntries = std::map<std::string, std::string>;

// Writes `file` (the compiled resources); fails the test when it cannot.
void MakeResourceFile(const std::filesystem::path& file, const ResourceEntries& entries);

// PNG bytes of a `width` x `height` picture of one colour.
std::string SolidPng(int width, int height, QColor color);

}  // namespace orvel::test
