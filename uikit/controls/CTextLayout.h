// One run of a rich-text static: its text, font, colour and whether a press
// on it is sent to the parent, with its range in the control's whole text.
#pragma once

#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Painting.h"
#include "platform/ui/UiTypes.h"
#include "uikit/mfcext/OrvelAppMessages.h"

class ORVEL_EXPORT CTextLayout {
public:
    CTextLayout(bool hasRenderTarget, const orvel::ui::TextRange& range, std::wstring text, std::wstring fontFamily,
                float size, bool hitTest, orvel::ui::Color color, int weight, bool italic, bool underline,
                bool strikethrough);
    virtual ~CTextLayout();

    // The run's own colour; kInvalidColor takes it away, so the run is drawn in
    // the control's text colour. True when the run now has a colour of its own.
    bool SetBrush(bool hasRenderTarget, orvel::ui::Color color);
    bool HasBrush() const { return m_bBrush; }

    std::wstring m_strText;
    std::wstring m_strFontFamilyName;
    float m_fFontSize;
    bool m_bHitTestEnabled;
    OrvelAppMessages m_nMessageID = WM_ORVEL_TEXT_CLICKED;
    int m_nWeight;
    bool m_bItalic;
    bool m_bUnderline;
    bool m_bStrikethrough;
    orvel::ui::TextRange m_range;
    orvel::ui::Color m_clrText = orvel::ui::kInvalidColor;

private:
    bool m_bBrush = false;
};
