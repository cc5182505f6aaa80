/*
 * Holds one run's values as given and works out whether the run is drawn in a colour of its own.
 */
#include "uikit/controls/CTextLayout.h"

CTextLayout::CTextLayout(bool hasRenderTarget, const orvel::ui::TextRange& range, std::wstring text,
                         std::wstring fontFamily, float size, bool hitTest, orvel::ui::Color color, int weight,
                         bool italic, bool underline, bool strikethrough)
    : m_strText(std::move(text)),
      m_strFontFamilyName(std::move(fontFamily)),
      m_fFontSize(size),
      m_bHitTestEnabled(hitTest),
      m_nWeight(weight),
      m_bItalic(italic),
      m_bUnderline(underline),
      m_bStrikethrough(strikethrough),
      m_range(range)
{
    SetBrush(hasRenderTarget, color);
}

CTextLayout::~CTextLayout() = default;

// The colour is stored even when no brush results, so CTextCtrl::SetTextRangeColor can compare
// against the last value given.
bool CTextLayout::SetBrush(bool hasRenderTarget, orvel::ui::Color color)
{
    m_clrText = color;
    m_bBrush = hasRenderTarget && color != orvel::ui::kInvalidColor;
    return m_bBrush;
}
