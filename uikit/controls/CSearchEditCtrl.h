// The search box: its button shows a search icon while the box is empty and a
// clear icon while it holds text, and empties the box when clicked. Every
// change of the text is sent to the parent as WM_APP + 6.
#pragma once

#include <QtGui/QFont>

#include "platform/ui/Dpi.h"
#include "platform/ui/UiTypes.h"
#include "uikit/controls/CEditBrowseBase.h"

class ORVEL_EXPORT CSearchEditCtrl : public CEditBrowseBase {
public:
    explicit CSearchEditCtrl(QWidget* parent = nullptr);
    ~CSearchEditCtrl() override;

    // The set-up the owner runs once the box is placed: font, icons, button.
    std::intptr_t OnInitControl();

    void SetBackColor(orvel::ui::Color color) { m_clrBack = color; }
    // The owner's font size in points in place of the box's own 13; kept in
    // pixels for the box's DPI, also when it changes.
    void SetFontPointSize(float points);
    // The DPI its font and icons are sized for: its monitor's at set-up, then what WM_APP + 35 says.
    float GetDpi() const { return m_fDpi; }
    const QFont& GetFont() const { return m_font; }

    std::intptr_t OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    const QImage& GetSearchIcon() const { return m_hSearchIcon; }
    const QImage& GetClearIcon() const { return m_hClearIcon; }

protected:
    void OnBrowse() override;
    void OnDrawBrowseButton(QPainter& painter, const QRect& rect, bool pressed, bool hot) override;
    void showEvent(QShowEvent* event) override;

private:
    bool OnEnChange();
    void _CreateFonts();
    void _LoadIcons();
    void _SetButtonImage();

    orvel::ui::Color m_clrBack = orvel::ui::ColorFromRef(0xFFFFFF);
    QFont m_font;
    float m_fFontPoints = 13.0f;
    float m_fDpi = orvel::ui::kDefaultDpi;
    QImage m_hSearchIcon;
    QImage m_hClearIcon;
    bool m_bInitialised = false;
};
