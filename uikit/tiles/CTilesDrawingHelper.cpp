/*
 * Makes and paints the pictures and captions shown on tiles, and loads the library's own pictures
 * from Qt resources. Picture bytes, whether they come from a tile or from a resource path, go
 * through orvel::ui::DecodeImage and end up as a QImage; the drawing functions take such a QImage
 * back together with a target rectangle. Nothing decoded is kept here, so the caller stores the
 * picture and passes it in at each paint. Painter state is saved before hints, fonts or pens
 * change and restored afterwards, so the caller's painter comes back as it was.
 */
#include "uikit/tiles/CTilesDrawingHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <QtCore/QFile>
#include <QtGui/QFontMetricsF>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/ImageDecode.h"
#include "platform/ui/Painting.h"
#include "platform/ui/QtText.h"
#include "uikit/tiles/CStudentTile.h"

namespace {

// The results the design logs where a picture cannot be made.
constexpr unsigned kErrorFail = 0x80004005;              // unspecified failure
constexpr unsigned kErrorResourceNotFound = 0x80070716;  // the resource name was not found

std::string Hex(unsigned value)
{
    // "0x", at most eight digits of a 32-bit value and the terminator take 11 characters, so 16
    // are enough.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

QRectF ToQRectF(const orvel::ui::Rect& r)
{
    return QRectF(r.left, r.top, r.Width(), r.Height());
}

// The lower third of `rect` from clear to 90 % black, from `bandTop` down.
void FillNameBand(QPainter* target, const QRectF& rect, qreal bandTop)
{
    // Both ends have x = 0, so the colour changes with y alone. The points are painter
    // coordinates, not offsets into `rect`, which is why `bandTop` appears in the gradient and
    // again in the fill.
    QLinearGradient gradient(QPointF(0, bandTop), QPointF(0, rect.bottom()));
    gradient.setColorAt(0.0, QColor(0, 0, 0, 0));
    gradient.setColorAt(1.0, QColor::fromRgbF(0, 0, 0, 0.9f));
    target->fillRect(QRectF(rect.left(), bandTop, rect.width(), rect.bottom() - bandTop), gradient);
}

}  // namespace

// The ":/" prefix makes Qt read from the resources compiled into the binary instead of from the
// disk.
const char* const CTilesDrawingHelper::kModuleRoot = ":/orvel/OrvelTilesControl";

bool CTilesDrawingHelper::GetTileImage(const std::shared_ptr<CStudentTile>& tile, QImage& image)
{
    try {
        if (!tile) {
            orvel::log::Write(orvel::log::Error, "CTilesDrawingHelper::GetTileImage - invalid spTile");
            return false;
        }
        std::shared_ptr<const COrvelMemoryBuffer> data;
        tile->GetImageData(data);
        // The data is required before the decoded picture is looked at, so a tile without data
        // gives false whatever GetPicture holds.
        if (!data) {
            orvel::log::Write(orvel::log::Error, "CTilesDrawingHelper::GetTileImage - invalid spImageData");
            return false;
        }
        // Reusing the decoded picture saves decoding at each call, and QImage shares its pixels on
        // assignment, so none are copied here.
        if (!tile->GetPicture().isNull()) {
            image = tile->GetPicture();
            return true;
        }
        orvel::log::Write(orvel::log::Trace, "CTilesDrawingHelper::GetTileImage - Try to allocate " +
                                                 std::to_string(data->GetSize()) + " bytes for the image stream");
        // The header is read and its sides checked before pixel memory is
        // taken; a picture the decoder finds cut short or damaged is none.
        std::string error;
        const auto limits = orvel::ui::StudentPictureLimits({orvel::ui::kMaxImageSide, orvel::ui::kMaxImageSide});
        if (!orvel::ui::DecodeImage(data->GetData(), data->GetSize(), image, limits, &error)) {
            orvel::log::Write(orvel::log::Error,
                              "CTilesDrawingHelper::GetTileImage load image failed with " + Hex(kErrorFail));
            orvel::log::Write(orvel::log::Error, "CTilesDrawingHelper::GetTileImage - " + error);
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTilesDrawingHelper::DrawThumbnail(const orvel::ui::Rect& rect, QPainter* target, const QImage& image)
{
    try {
        if (!target || image.isNull())
            return false;
        const QRectF area = ToQRectF(rect);
        // The saved state keeps the smoothing hint from leaking into the caller's later drawing.
        target->save();
        target->setRenderHint(QPainter::SmoothPixmapTransform, true);
        target->drawImage(area, image);
        target->restore();
        const float top = float(rect.top), bottom = float(rect.bottom);
        // The band starts two thirds down: for top 0 and bottom 90 it runs from 90 - 30 = 60 to
        // 90. Float division keeps the fraction when the height is no multiple of three.
        FillNameBand(target, area, qreal(bottom - (bottom - top) / 3.0f));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTilesDrawingHelper::DrawFakeThumbnail(const orvel::ui::Rect& rect, const QImage* placeholder, QPainter* target,
                                            orvel::ui::Color background)
{
    try {
        orvel::log::Write(orvel::log::Trace, "CTilesDrawingHelper::DrawFakeThumbnail - BEGIN");
        // A missing target counts as success here, while DrawThumbnail returns false for it.
        if (!target)
            return true;
        target->fillRect(ToQRectF(rect), orvel::ui::ToQColor(background));
        if (placeholder && !placeholder->isNull()) {
            const int w = placeholder->width(), h = placeholder->height();
            const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
            target->save();
            target->setRenderHint(QPainter::SmoothPixmapTransform, true);
            // The picture keeps its own size, so one larger than `rect` reaches over its edges
            // equally on both sides. For a centre at 50 and a width of 25 it starts at 37.5.
            target->drawImage(QRectF(cx - w * 0.5, cy - h * 0.5, w, h), *placeholder);
            target->restore();
            orvel::log::Write(orvel::log::Trace, "CTilesDrawingHelper::DrawFakeThumbnail - SUCCEEDED");
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void CTilesDrawingHelper::DrawTrimmedText(QPainter* target, const std::wstring& text, const TrimmedTextFormat& format,
                                          const orvel::ui::Rect& rect)
{
    try {
        if (!target)
            return;
        const auto textFormat = orvel::ui::TextFormat::Create(format.fontFamily, format.fontSize);
        if (!textFormat)
            return;
        const QRectF inner(rect.left + format.margin, rect.top + format.margin,
                           rect.Width() - 2.0 * format.margin, rect.Height() - 2.0 * format.margin);
        // Only the width is tested, because it is what the line breaking needs; the lines are
        // placed from the bottom edge up, so a low box still gets its text.
        if (inner.width() <= 0)
            return;
        // Two lines of size x 100 / 80 each, the baseline at `size` within
        // its line, the text resting on the bottom of the box.
        const qreal lineSpacing = qreal(format.fontSize) * 100.0 / 80.0;
        const QFont font = textFormat->Font();
        const QString all = orvel::ui::ToQString(text);

        QTextLayout layout(all, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        std::vector<std::pair<int, int>> lines;  // start, length
        // A line ends where its width is used up, so setLineWidth has to come before the next
        // createLine. The whole text is laid out, though two lines are drawn at most, because the
        // count tells whether anything was left over.
        for (auto line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(inner.width());
            lines.emplace_back(line.textStart(), line.textLength());
        }
        layout.endLayout();
        if (lines.empty())
            return;

        const std::size_t shown = std::min<std::size_t>(lines.size(), 2);
        const QFontMetricsF metrics(font);
        target->save();
        target->setFont(font);
        target->setPen(orvel::ui::ToQColor(format.textColor));
        target->setRenderHint(QPainter::TextAntialiasing, true);
        // With size 12 the spacing is 15, so two lines above a bottom of 100 start at 70 and have
        // their baselines at 82 and 97. A single line starts at 85 and also has its baseline at
        // 97.
        const qreal firstTop = inner.bottom() - lineSpacing * qreal(shown);
        for (std::size_t i = 0; i < shown; ++i) {
            QString piece;
            if (i + 1 == shown && lines.size() > shown) {
                // What does not fit ends in an ellipsis on the last line.
                piece = metrics.elidedText(all.mid(lines[i].first).simplified(), Qt::ElideRight, inner.width());
            } else {
                // A wrapped line still contains the spaces it was broken at; they are cut so that
                // they do not count in the width test below.
                piece = all.mid(lines[i].first, lines[i].second);
                while (piece.endsWith(QLatin1Char(' ')))
                    piece.chop(1);
                if (metrics.horizontalAdvance(piece) > inner.width())
                    piece = metrics.elidedText(piece, Qt::ElideRight, inner.width());
            }
            const qreal baseline = firstTop + lineSpacing * qreal(i) + qreal(format.fontSize);
            target->drawText(QPointF(inner.left(), baseline), piece);
        }
        target->restore();
    }
    ORVEL_CATCH_ALL()
}

bool CTilesDrawingHelper::LoadD2DBitmapFromResource(const char* moduleRoot, std::optional<QImage>& slot, unsigned id,
                                                    const std::wstring& type)
{
    try {
        slot.reset();
        // For type "PNG" and id 5006 under kModuleRoot this gives
        // ":/orvel/OrvelTilesControl/PNG/5006", without a file extension.
        const QString path = QString::fromUtf8(moduleRoot ? moduleRoot : kModuleRoot) + QLatin1Char('/') +
                             orvel::ui::ToQString(type) + QLatin1Char('/') + QString::number(id);
        QFile file(path);
        QImage image;
        std::string error;
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            orvel::ui::DecodeImage(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()),
                                   image, &error);
        }
        // A null picture stands for both failures, a file that did not open and bytes that did not
        // decode; file.exists() then picks the code for the log.
        if (image.isNull()) {
            orvel::log::Write(orvel::log::Error,
                              "CTilesDrawingHelper::LoadD2DBitmapFromResource bitmap creation failed with " +
                                  Hex(file.exists() ? kErrorFail : kErrorResourceNotFound));
            return false;
        }
        slot = std::move(image);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
