// An edit with a clear button that shows while the box holds text. Enter
// accepts (WM_APP + 8) and Escape cancels (WM_APP + 9); a left press anywhere
// outside the box while it is shown accepts too. Each box watches the presses
// for itself, only while it is shown, and stops when hidden or destroyed.
#pragma once

#include <QtGui/QFont>

#include "platform/ui/Dpi.h"
#include "platform/ui/UiTypes.h"
#include "uikit/controls/CEditBrowseBase.h"

class ORVEL_EXPORT CEditWithClear : public CEditBrowseBase {
public:
    explicit CEditWithClear(QWidget* parent = nullptr);
    ~CEditWithClear() override;

    // The set-up the owner runs once the box is placed: font, icon, button, outside-press watch.
    std::intptr_t OnInitControl();

    void SetBackColor(orvel::ui::Color color) { m_clrBack = color; }
    // The DPI its font and icons are sized for: its monitor's at set-up, then what WM_APP + 35 says.
    float GetDpi() const { return m_fDpi; }
    const QFont& GetFont() const { return m_font; }

    std::intptr_t OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool IsWatchingPresses() const { return m_bWatching; }

protected:
    void OnBrowse() override;
    void OnDrawBrowseButton(QPainter& painter, const QRect& rect, bool pressed, bool hot) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool OnEnChange();
    void CreateFonts();
    void LoadIcons();
    void EnableButtonImage();
    void Watch(bool on);

    orvel::ui::Color m_clrBack = orvel::ui::ColorFromRef(0xFFFFFF);
    QFont m_font;
    float m_fDpi = orvel::ui::kDefaultDpi;
    QImage m_hClearIcon;
    bool m_bInitialised = false;
    bool m_bWatching = false;
};
