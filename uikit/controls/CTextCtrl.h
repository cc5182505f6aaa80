// A static that shows one paragraph made of runs, each with its own font,
// size, weight, style and colour. A press on a clickable run sends the run's
// message to the parent with the control's id in wParam and the run in
// lParam (valid during the call only).
//
// The owner makes the control and then calls SubclassWindow(); runs are added
// after that and addressed later by the range AddText returned.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Painting.h"
#include "platform/ui/Window.h"
#include "uikit/controls/CTextLayout.h"

class ORVEL_EXPORT CTextCtrl : public orvel::ui::Window {
public:
    explicit CTextCtrl(QWidget* parent = nullptr);
    ~CTextCtrl() override;

    void SubclassWindow();
    bool HasWindow() const { return m_bHasWindow; }

    // The new run's range; (0, 0) and nothing added before the control is subclassed.
    orvel::ui::TextRange AddText(const std::wstring& text, const std::wstring& fontFamily, float size, bool hitTest,
                                 orvel::ui::Color color, int weight = orvel::ui::kFontWeightNormal,
                                 bool italic = false, bool underline = false, bool strikethrough = false);
    void Clear();
    std::wstring GetText() const;

    void SetBackColor(orvel::ui::Color color);
    void SetFontSize(float size);
    void SetWordWrapping(orvel::ui::WordWrapping wrapping);
    void SetTrimming(const orvel::ui::Trimming& trimming);

    void SetTextRangeFontFamilyName(const orvel::ui::TextRange& range, const std::wstring& family);
    void SetTextRangeFontSize(const orvel::ui::TextRange& range, float size);
    void SetTextRangeHitTestEnabled(const orvel::ui::TextRange& range, bool enabled);
    void SetTextRangeMessageID(const orvel::ui::TextRange& range, OrvelAppMessages message);
    void SetTextRangeColor(const orvel::ui::TextRange& range, orvel::ui::Color color);
    void SetTextRangeWeight(const orvel::ui::TextRange& range, int weight);
    void SetTextRangeItalic(const orvel::ui::TextRange& range, bool italic);
    void SetTextRangeUnderline(const orvel::ui::TextRange& range, bool underline);
    void SetTextRangeStrikethrough(const orvel::ui::TextRange& range, bool strikethrough);

    float GetDpi() const { return m_fDpi; }
    // WM_APP + 35 sets the DPI the text is drawn at.
    std::intptr_t OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    std::intptr_t OnAfxDraw2D(QPainter* target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool Init();
    void RedrawControl();
    bool FindTextLayout(const orvel::ui::TextRange& range, std::shared_ptr<CTextLayout>& run) const;
    // The run found for a setter, or null after logging "invalid window".
    std::shared_ptr<CTextLayout> RunForSetter(const char* operation, const orvel::ui::TextRange& range) const;
    bool HitTest(const orvel::ui::Point& point, std::shared_ptr<CTextLayout>& run);
    void DrawBackground(QPainter* target);
    void DrawTextW(QPainter* target);

    std::list<std::shared_ptr<CTextLayout>> m_runs;
    orvel::ui::Color m_clrBack = orvel::ui::ColorFromRef(0xF0F0F0);
    orvel::ui::Color m_clrText = orvel::ui::ColorFromRef(0x000000);
    std::wstring m_strFontFamilyName = L"Segoe UI";
    float m_fFontSize = 13.0f;
    std::unique_ptr<orvel::ui::RichTextLayout> m_pTextLayout;
    float m_fDpi = 0;
    orvel::ui::WordWrapping m_wordWrapping = orvel::ui::WordWrapping::Wrap;
    orvel::ui::Trimming m_trimming{orvel::ui::TrimmingGranularity::Character, 0, 0};
    bool m_bHasWindow = false;
    bool m_bFormatLogged = false;
};
