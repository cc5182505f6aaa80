// A single-line edit with a button inside its right border, in place of the
// class framework's browse edit. The derived box decides what the button
// shows and does; the owner runs its set-up after making it. A window of the
// layer, so that it learns its DPI (WM_APP + 35) with the rest of the tree.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QLineEdit>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Window.h"

class ORVEL_EXPORT CEditBrowseBase : public orvel::ui::WindowOf<QLineEdit> {
public:
    static constexpr int kBrowseModeNone = 0;
    static constexpr int kBrowseModeCustom = 2;

    explicit CEditBrowseBase(QWidget* parent = nullptr);
    ~CEditBrowseBase() override;

    void EnableBrowseButton(bool enable);
    bool IsBrowseButtonEnabled() const { return m_nBrowseMode != kBrowseModeNone; }
    int GetBrowseButtonWidth() const { return m_nBrowseButtonWidth; }
    const QImage& GetBrowseButtonImage() const { return m_image; }
    // The button's rectangle in the box; empty while it has no button.
    QRect BrowseButtonRect() const;
    // The cue text shown while the box is empty; with `showWhenFocused`
    // false it also hides while the box has the focus.
    void SetCueBanner(const QString& cue, bool showWhenFocused);
    const QString& GetCueBanner() const { return m_strCue; }

protected:
    virtual void OnBrowse() {}
    virtual void OnDrawBrowseButton(QPainter& painter, const QRect& rect, bool pressed, bool hot);

    void SetBrowseMode(int mode);
    void SetBrowseButtonWidth(int width);
    void SetBrowseButtonImage(const QImage& image);
    // The button's image centred in `rect` on `back`; nothing without an image.
    void DrawBrowseImage(QPainter& painter, const QRect& rect, const QColor& back) const;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void UpdateMargins();
    void ShowCue(bool focused);

    int m_nBrowseMode = kBrowseModeNone;
    int m_nBrowseButtonWidth = 20;
    QImage m_image;
    bool m_bButtonPressed = false;
    bool m_bButtonHot = false;
    QString m_strCue;
    bool m_bCueWhenFocused = true;
};
