/*
 * Builds throwaway Qt resource files and PNG bytes for tests: the entries become loose files plus
 * a .qrc list, and rcc, run as a separate process, packs them into one binary.
 */
#include "tests/ui/ResourceFiles.h"

#include <fstream>

#include <gtest/gtest.h>
#include <QtCore/QBuffer>
#include <QtCore/QProcess>
#include <QtGui/QImage>

namespace orvel::test {

void MakeResourceFile(const std::filesystem::path& file, const ResourceEntries& entries)
{
    const auto sources = file.parent_path() / (file.filename().string() + ".sources");
    std::filesystem::create_directories(sources);
    std::string qrc = "<RCC><qresource prefix=\"/\">\n";
    int n = 0;
    for (const auto& [name, bytes] : entries) {
        // Sources are numbered because an entry name may hold slashes, as in BRANDS/BRAND_INI;
        // only the alias carries the name.
        const auto source = sources / ("entry" + std::to_string(n++));
        std::ofstream(source, std::ios::binary) << bytes;
        qrc += "<file alias=\"" + name + "\">" + source.string() + "</file>\n";
    }
    qrc += "</qresource></RCC>\n";
    const auto qrcPath = sources / "list.qrc";
    // The temporary stream closes at the end of this statement, so the list is on disk before rcc
    // reads it.
    std::ofstream(qrcPath) << qrc;

    const int status = QProcess::execute(ORVEL_RCC_PATH, {"--binary", "--no-compress", "-o",
                                                          QString::fromStdString(file.string()),
                                                          QString::fromStdString(qrcPath.string())});
    // Removed before the assertion, which leaves the function when it fails.
    std::filesystem::remove_all(sources);
    ASSERT_EQ(status, 0) << "rcc failed for " << file;
}

std::string SolidPng(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

}  // namespace orvel::test
