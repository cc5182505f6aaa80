// Text drawing for the custom controls: a text format made
// anew for each drawing, single-box text with alignment and trimming, and a
// paragraph of runs with their own fonts and colours that can be hit-tested.
// Sizes are device-independent pixels (1/96 inch); the caller's painter
// decides how they map onto device pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QTextLayout>

#include "platform/base/OrvelExport.h"

class QPainter;

namespace orvel::ui {

// Weights, wrapping and trimming as numbers, which the controls store and pass on.
enum class WordWrapping : int { Wrap = 0, NoWrap = 1 };
enum class TrimmingGranularity : int { None = 0, Character = 1, Word = 2 };
struct Trimming {
    TrimmingGranularity granularity = TrimmingGranularity::None;
    std::uint32_t delimiter = 0;
    std::uint32_t delimiterCount = 0;
};
constexpr int kFontWeightNormal = 400;
constexpr int kFontWeightBold = 700;

enum class TextAlignment { Leading, Center, Trailing };
enum class ParagraphAlignment { Near, Center, Far };

// A span of text in UTF-16 code units.
struct TextRange {
    std::uint32_t startPosition = 0;
    std::uint32_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

class ORVEL_EXPORT TextFormat {
public:
    // Empty when no font can be made: a size that is not a positive finite
    // number, or a weight outside 1..999.
    static std::optional<TextFormat> Create(const std::wstring& family, float size, int weight = kFontWeightNormal,
                                            bool italic = false);

    void SetTextAlignment(TextAlignment value) { m_textAlignment = value; }
    void SetParagraphAlignment(ParagraphAlignment value) { m_paragraphAlignment = value; }
    void SetWordWrapping(WordWrapping value) { m_wrapping = value; }
    void SetTrimming(const Trimming& value) { m_trimming = value; }

    const QFont& Font() const { return m_font; }
    TextAlignment GetTextAlignment() const { return m_textAlignment; }
    ParagraphAlignment GetParagraphAlignment() const { return m_paragraphAlignment; }
    WordWrapping GetWordWrapping() const { return m_wrapping; }
    const Trimming& GetTrimming() const { return m_trimming; }

private:
    explicit TextFormat(QFont font) : m_font(std::move(font)) {}

    QFont m_font;
    TextAlignment m_textAlignment = TextAlignment::Leading;
    ParagraphAlignment m_paragraphAlignment = ParagraphAlignment::Near;
    WordWrapping m_wrapping = WordWrapping::Wrap;
    Trimming m_trimming;
};

// One string in a box, by the format's alignment, wrapping and trimming
// (an ellipsis at the cut when trimming is on).
ORVEL_EXPORT void DrawTextInBox(QPainter& painter, const std::wstring& text, const QRectF& box,
                                const TextFormat& format, const QColor& color);

// How one run of a paragraph differs from the paragraph's format.
struct TextRunStyle {
    TextRange range;
    std::wstring family;
    float size = 0;
    int weight = kFontWeightNormal;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    std::optional<QColor> color;  // none: the colour the paragraph is drawn with
};

// A paragraph laid out in a box: wrapped at the box's width (unless the
// format says no wrapping) and, with trimming, cut at its height with an
// ellipsis.
class ORVEL_EXPORT RichTextLayout {
public:
    RichTextLayout(const std::wstring& text, const TextFormat& format, const QSizeF& box,
                   const std::vector<TextRunStyle>& runs);

    void Draw(QPainter& painter, const QPointF& origin, const QColor& defaultColor) const;
    // The rectangles (one per line) the range covers, the layout's origin at (0, 0).
    std::vector<QRectF> HitTestTextRange(const TextRange& range) const;

private:
    std::unique_ptr<QTextLayout> m_layout;
    QSizeF m_box;
    Trimming m_trimming;
    QFont m_baseFont;
};

}  // namespace orvel::ui
