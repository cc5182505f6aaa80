/*
 * Draws text with Qt in two ways. DrawTextInBox hands one uniformly styled string to the painter,
 * which aligns and wraps it. RichTextLayout breaks its text into lines once, in the constructor,
 * with a font and colour for each run; Draw and HitTestTextRange then read those stored lines.
 * Line positions are relative to the layout's own corner, so Draw adds the origin it is given,
 * while the rectangles of HitTestTextRange come back without one.
 */
#include "platform/ui/Painting.h"

#include <cmath>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include "platform/ui/Fonts.h"
#include "platform/ui/QtText.h"

namespace orvel::ui {
namespace {

// Sizes are device-independent pixels: one unit per pixel before the painter's transform.
void SetFontSize(QFont& font, float size)
{
    // A pixel size must be above 0, so 0.3, which rounds to 0, becomes 1; 12.5 becomes 13.
    font.setPixelSize(std::max(1, int(std::lround(size))));
}

int AlignmentFlags(const TextFormat& format)
{
    int flags = 0;
    switch (format.GetTextAlignment()) {
    case TextAlignment::Leading: flags |= Qt::AlignLeft; break;
    case TextAlignment::Center: flags |= Qt::AlignHCenter; break;
    case TextAlignment::Trailing: flags |= Qt::AlignRight; break;
    }
    switch (format.GetParagraphAlignment()) {
    case ParagraphAlignment::Near: flags |= Qt::AlignTop; break;
    case ParagraphAlignment::Center: flags |= Qt::AlignVCenter; break;
    case ParagraphAlignment::Far: flags |= Qt::AlignBottom; break;
    }
    return flags;
}

const QString kEllipsis = QString(QChar(0x2026));

}  // namespace

std::optional<TextFormat> TextFormat::Create(const std::wstring& family, float size, int weight, bool italic)
{
    // The finite test is needed for NaN, for which size <= 0 is false.
    if (!std::isfinite(size) || size <= 0 || weight < 1 || weight > 999)
        return std::nullopt;
    QFont font;
    font.setFamilies({DesktopFamily(ToQString(family))});
    SetFontSize(font, size);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    return TextFormat(font);
}

void DrawTextInBox(QPainter& painter, const std::wstring& text, const QRectF& box, const TextFormat& format,
                   const QColor& color)
{
    auto shown = ToQString(text);
    int flags = AlignmentFlags(format);
    if (format.GetWordWrapping() == WordWrapping::Wrap) {
        flags |= Qt::TextWordWrap;
    } else {
        flags |= Qt::TextSingleLine;
        if (format.GetTrimming().granularity != TrimmingGranularity::None)
            shown = QFontMetricsF(format.Font()).elidedText(shown, Qt::ElideRight, box.width());
    }
    painter.save();
    painter.setFont(format.Font());
    painter.setPen(color);
    painter.drawText(box, flags, shown);
    painter.restore();
}

RichTextLayout::RichTextLayout(const std::wstring& text, const TextFormat& format, const QSizeF& box,
                               const std::vector<TextRunStyle>& runs)
    : m_layout(std::make_unique<QTextLayout>(ToQString(text), format.Font())),
      m_box(box),
      m_trimming(format.GetTrimming()),
      m_baseFont(format.Font())
{
    QTextOption option(Qt::AlignLeft);
    // When wrapping, a word wider than the box is broken inside instead of running past the edge.
    option.setWrapMode(format.GetWordWrapping() == WordWrapping::Wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                                      : QTextOption::NoWrap);
    m_layout->setTextOption(option);

    QList<QTextLayout::FormatRange> formats;
    for (const auto& run : runs) {
        QTextLayout::FormatRange range;
        range.start = int(run.range.startPosition);
        range.length = int(run.range.length);
        QFont font = format.Font();
        font.setFamilies({DesktopFamily(ToQString(run.family))});
        // A size or weight out of range leaves the one of the base format in place.
        if (std::isfinite(run.size) && run.size > 0)
            SetFontSize(font, run.size);
        if (run.weight >= 1 && run.weight <= 999)
            font.setWeight(QFont::Weight(run.weight));
        font.setItalic(run.italic);
        font.setUnderline(run.underline);
        font.setStrikeOut(run.strikethrough);
        range.format.setFont(font);
        if (run.color)
            range.format.setForeground(*run.color);
        formats.push_back(range);
    }
    // Set before the lines are made, since the runs' fonts decide where they break and how high
    // they are.
    m_layout->setFormats(formats);

    m_layout->beginLayout();
    qreal y = 0;
    for (auto line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    m_layout->endLayout();
}

void RichTextLayout::Draw(QPainter& painter, const QPointF& origin, const QColor& defaultColor) const
{
    const bool trim = m_trimming.granularity != TrimmingGranularity::None;
    const int count = m_layout->lineCount();
    int shown = count;
    bool cut = false;
    if (trim) {
        // The first line always shows; the others only when they fit in the box.
        for (int i = 1; i < count; ++i) {
            const auto line = m_layout->lineAt(i);
            // In a box 50 high, a third line from 40 to 60 does not fit: two are shown and the
            // second is cut.
            if (line.y() + line.height() > m_box.height()) {
                shown = i;
                cut = true;
                break;
            }
        }
        // A line can also be too wide, as unwrapped text may be; it is then cut though no line was
        // dropped.
        if (shown > 0 && m_layout->lineAt(shown - 1).naturalTextWidth() > m_box.width())
            cut = true;
    }

    painter.save();
    painter.setPen(defaultColor);
    for (int i = 0; i < shown; ++i) {
        const auto line = m_layout->lineAt(i);
        if (!(cut && i == shown - 1)) {
            line.draw(&painter, origin);
            continue;
        }
        // The last line shown ends in an ellipsis after the last character that leaves room for it.
        const qreal room = m_box.width() - QFontMetricsF(m_baseFont).horizontalAdvance(kEllipsis);
        int end = line.textStart();
        const int lineEnd = line.textStart() + line.textLength();
        // With a box 100 wide and an ellipsis of 10, room is 90: characters of 20 fit up to x 80,
        // so end stops after four.
        while (end < lineEnd && line.cursorToX(end + 1) <= room)
            ++end;
        const qreal x = line.cursorToX(end);
        painter.save();
        // The line is drawn whole, so the clip hides what follows the cut. It is lifted before the
        // ellipsis, which starts at its right edge.
        painter.setClipRect(QRectF(origin.x(), origin.y() + line.y(), std::max<qreal>(0, x), line.height()));
        line.draw(&painter, origin);
        painter.restore();
        painter.setFont(m_baseFont);
        painter.drawText(QPointF(origin.x() + x, origin.y() + line.y() + line.ascent()), kEllipsis);
    }
    painter.restore();
}

std::vector<QRectF> RichTextLayout::HitTestTextRange(const TextRange& range) const
{
    std::vector<QRectF> rects;
    const int start = int(range.startPosition);
    const int end = start + int(range.length);
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const auto line = m_layout->lineAt(i);
        // Positions 3 to 8 over lines of five characters give 3 to 5 on the first and 5 to 8 on
        // the second.
        const int from = std::max(start, line.textStart());
        const int to = std::min(end, line.textStart() + line.textLength());
        if (from >= to)
            continue;
        const qreal x1 = line.cursorToX(from);
        const qreal x2 = line.cursorToX(to);
        // In right-to-left text x falls as the position grows, so the smaller of the two is the
        // left edge.
        rects.emplace_back(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
    }
    return rects;
}

}  // namespace orvel::ui
