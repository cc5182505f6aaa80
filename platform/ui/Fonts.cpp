/*
 * Builds pixel-sized Qt fonts from the system's family names and weights, and converts point sizes
 * to pixels. MakeFont passes the family through DesktopFamily, which replaces only Segoe UI, in
 * any letter case.
 */
#include "platform/ui/Fonts.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QFontDatabase>

#include "platform/ui/QtText.h"

namespace orvel::ui {
namespace {

const QString kUiFamily = QStringLiteral("Segoe UI");

// Chosen once per process, from what is installed; fontconfig's default
// sans-serif when none of them is.
QString DesktopUiFamily()
{
    // The first call decides, so it needs a running QGuiApplication; fonts installed later are not
    // noticed.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const auto* candidate : {"Noto Sans", "Cantarell", "DejaVu Sans"}) {
            if (installed.contains(QString::fromLatin1(candidate), Qt::CaseInsensitive))
                return QString::fromLatin1(candidate);
        }
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

}  // namespace

QString DesktopFamily(const QString& family)
{
    if (family.compare(kUiFamily, Qt::CaseInsensitive) == 0)
        return DesktopUiFamily();
    return family;
}

QFont MakeFont(const std::wstring& family, int pixels, int weight, bool italic)
{
    QFont font(DesktopFamily(ToQString(family)));
    // Qt ignores a pixel size of zero or less, so 1 is the smallest passed on.
    font.setPixelSize(std::max(1, pixels));
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 999)));
    font.setItalic(italic);
    return font;
}

int PointsToPixels(float points, float dpi)
{
    // Halves go away from zero: 9 pt at 100 dpi is 12.5 and gives 13.
    return int(std::lround(points * dpi / 72.0f));
}

}  // namespace orvel::ui
