// An owner-drawn push button with colours per state (normal, hover, pushed,
// disabled, dotted focus mark) that tells its parent when the mouse enters
// (WM_APP + 1) and leaves (WM_APP + 2).
#pragma once

#include <QtWidgets/QPushButton>

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"

// Normal colours are the fallback: a state whose setter was never called is painted with the next
// one that matches.
class ORVEL_EXPORT CHoverButton : public QPushButton {
public:
    explicit CHoverButton(QWidget* parent = nullptr);
    ~CHoverButton() override;

    void SetColors(orvel::ui::Color fill, orvel::ui::Color border, orvel::ui::Color text);
    void SetColorsHover(orvel::ui::Color fill, orvel::ui::Color border, orvel::ui::Color text);
    void SetColorsPushed(orvel::ui::Color fill, orvel::ui::Color border, orvel::ui::Color text);
    void SetColorsDisabled(orvel::ui::Color fill, orvel::ui::Color border, orvel::ui::Color text);
    // One dotted-mark colour per state; until this is called, a focused button shows no mark.
    void SetColorsFocus(orvel::ui::Color normal, orvel::ui::Color hover, orvel::ui::Color pushed);

    bool IsHovering() const { return m_bHovering; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct ColorSet {
        orvel::ui::Color fill;
        orvel::ui::Color border;
        orvel::ui::Color text;
    };

    void OnMouseMove();
    void OnMouseLeave();

    // Changed only by OnMouseMove and OnMouseLeave, so each change goes with one message to the
    // parent.
    bool m_bHovering = false;
    // Has no flag of its own because painting starts from it; the others count only once their
    // flag is set.
    ColorSet m_normal;
    ColorSet m_hover;
    bool m_bHoverSet = false;
    ColorSet m_pushed;
    bool m_bPushedSet = false;
    orvel::ui::Color m_focusNormal;
    orvel::ui::Color m_focusHover;
    orvel::ui::Color m_focusPushed;
    // Covers the three focus colours together, as SetColorsFocus sets them in one call.
    bool m_bFocusSet = false;
    ColorSet m_disabled;
    bool m_bDisabledSet = false;
};
