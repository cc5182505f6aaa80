/*
 * Draws the picture that goes with the pointer during a tiles drag. OnBeginDrag runs two steps in
 * a fixed order: ComposeSourceBitmap loads the picture for the grid's DPI and writes the text on
 * it, then CreateCursorFromBitmap derives the cursor image and hot spot from that result. The grid
 * is held as a plain pointer, so it must still exist when a drag begins.
 */
#include "uikit/tiles/CTileDropSource.h"

#include <cmath>
#include <optional>

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/DragDrop.h"
#include "platform/ui/Painting.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Resources.h"
#include "uikit/tiles/CTilesDrawingHelper.h"
#include "uikit/tiles/CTilesWnd.h"

namespace {

// The design's 9.5-point font, as pixels for the DPI.
constexpr float kFontPoints = 9.5f;
// The text stays this far inside the picture, above its lower strip.
constexpr int kTextInset = 5;
constexpr int kLowerStrip = 16;

// Replaces the first occurrence of one placeholder, tried in the order %d, %u, %1; each is two
// characters long, hence the 2 below. "%d tiles" with 3 gives "3 tiles". A format without a
// placeholder comes back unchanged, and an empty one gives the bare number.
std::wstring FormatCount(std::wstring format, unsigned count)
{
    const std::wstring number = std::to_wstring(count);
    for (const wchar_t* placeholder : {L"%d", L"%u", L"%1"}) {
        const auto at = format.find(placeholder);
        if (at != std::wstring::npos)
            return format.replace(at, 2, number);
    }
    return format.empty() ? number : format;
}

// Breaks at word boundaries; a word wider than a line ends in an ellipsis.
QString WordEllipsis(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words)
        if (metrics.horizontalAdvance(word) > width)
            word = metrics.elidedText(word, Qt::ElideRight, width);
    return words.join(QLatin1Char(' '));
}

}  // namespace

CTileDropSource::CTileDropSource(CTilesWnd* grid) : m_pWndTiles(grid)
{
    if (!m_pWndTiles) {
        orvel::log::Write(orvel::log::Error, "CTileDropSource::CTileDropSource - invalid m_pWndTiles");
    }
}

CTileDropSource::~CTileDropSource() = default;

bool CTileDropSource::OnBeginDrag()
{
    // Clearing both first means a failed start does not leave the previous drag's picture behind.
    m_image = QImage();
    m_cursor = QImage();
    if (!ComposeSourceBitmap())
        return false;
    return CreateCursorFromBitmap();
}

bool CTileDropSource::ComposeSourceBitmap()
{
    if (!m_pWndTiles) {
        orvel::log::Write(orvel::log::Error, "CTileDropSource::ComposeSourceBitmap - invalid m_pWndTiles");
        return false;
    }
    const float dpi = m_pWndTiles->GetDpi();
    std::optional<QImage> picture;
    if (!CTilesDrawingHelper::LoadD2DBitmapFromResource(CTilesDrawingHelper::kModuleRoot, picture,
                                                        kDragImages[int(orvel::ui::BandOf(dpi))], L"BITMAP"))
        return false;
    m_image = picture->convertToFormat(QImage::Format_RGB32);

    const unsigned selected = m_pWndTiles->GetSelectedTilesCount();
    m_strText = selected < 2 ? m_pWndTiles->GetFirstSelectedTileName()
                             : FormatCount(orvel::ui::LoadResString(kManyTilesString), selected);

    // A 96 by 96 picture loses the 16-pixel strip and 5 pixels on each side, which leaves 86 by 70
    // starting at (5, 5).
    const QRect area = QRect(0, 0, m_image.width(), m_image.height() - kLowerStrip)
                           .adjusted(kTextInset, kTextInset, -kTextInset, -kTextInset);
    const auto format = orvel::ui::TextFormat::Create(L"Segoe UI", 1.0f);
    QFont font = format ? format->Font() : QFont();
    // Points become pixels, rounded to nearest and at least 1: 9.5 points are 12.67 pixels at 96
    // DPI, so 13, and exactly 19 at 144 DPI.
    font.setPixelSize(std::max(1, int(std::floor(kFontPoints * dpi / 72.0f + 0.5f))));
    const QFontMetrics metrics(font);
    const QString text = WordEllipsis(orvel::ui::ToQString(m_strText), metrics, area.width());
    const int flags = Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop;
    const int textHeight = metrics.boundingRect(area, flags, text).height();
    // Too tall: the whole area, cut at its bottom; else centred in halves truncated toward zero.
    const QRect place = textHeight > area.height()
                            ? area
                            : QRect(area.left(), area.top() + area.height() / 2 - textHeight / 2, area.width(),
                                    textHeight);
    // The painter ends with this function, so m_image is free again when CreateCursorFromBitmap
    // reads it.
    QPainter painter(&m_image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.setClipRect(area);
    painter.drawText(place, flags, text);
    return true;
}

bool CTileDropSource::CreateCursorFromBitmap()
{
    if (m_image.isNull() || !m_pWndTiles)
        return false;
    m_cursor = orvel::ui::MakeDragCursorImage(m_image, orvel::ui::ColorFromRef(kColorKey));
    const float dpi = m_pWndTiles->GetDpi();
    // The offsets are given for 96 DPI and scaled with rounding: at 144 DPI, 62 and 69 become 93
    // and 104 (from 103.5).
    m_hotSpot = QPoint(int(std::floor(62.0f * dpi / 96.0f + 0.5f)), int(std::floor(69.0f * dpi / 96.0f + 0.5f)));
    return true;
}
