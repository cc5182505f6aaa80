// The frame's status bar: panes from left to right, each a text pane or a
// slider pane. A text pane shows its text (a pane without a width shares what
// the fixed panes leave); a slider pane shows a "-" button, a track with a
// thumb and a "+" button and tells its owner of each scroll as a code with a
// position, leaving the position to the owner. The bar keeps a minimum height
// and draws a line of its own colour and thickness across its top.
// GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Rect.h"
#include "platform/ui/UiTypes.h"
#include "platform/ui/Window.h"

namespace orvel::ui {

// The scroll codes a slider pane reports.
constexpr int kScrollLineUp = 0;         // the "-" button
constexpr int kScrollLineDown = 1;       // the "+" button
constexpr int kScrollPageUp = 2;         // the track left of the thumb
constexpr int kScrollPageDown = 3;       // the track right of the thumb
constexpr int kScrollThumbPosition = 4;  // the thumb released; the position is where it was let go

class ORVEL_EXPORT StatusBar : public Window {
public:
    // The owner's notification: pane id, scroll code, position (the pane's
    // own for codes 0 to 3, the thumb's for code 4).
    using SliderNotify = std::function<void(unsigned paneId, int code, int position)>;

    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    // Each returns the new pane's index. Width -1: the pane stretches.
    int AddTextPane(unsigned id, int width = -1);
    int InsertTextPane(int index, unsigned id, int width = -1);
    int AddSliderPane(unsigned id, int width);
    int GetPaneCount() const { return int(m_panes.size()); }
    // The index of the pane with that id; -1 when none.
    int CommandToIndex(unsigned id) const;
    unsigned GetPaneId(int index) const;
    bool IsSliderPane(int index) const;

    bool SetPaneText(int index, const std::wstring& text);
    std::wstring GetPaneText(int index) const;
    bool SetPaneWidth(int index, int width);
    bool SetPaneTooltip(int index, const std::wstring& text);
    bool SetPaneCaption(int index, const std::wstring& text);
    std::wstring GetPaneCaption(int index) const;
    // The rectangle a pane takes in the bar as it stands.
    Rect GetPaneRect(int index) const;

    // Slider panes; positions are kept inside the range.
    bool SetSliderRange(int index, int minimum, int maximum);
    bool SetSliderPos(int index, int position);
    int GetSliderPos(int index) const;
    void SetSliderNotify(SliderNotify notify) { m_notify = std::move(notify); }

    // The bar's font (a family the system names, a character height in
    // pixels), minimum height, colours and top line.
    void SetTextFont(const std::wstring& family, int pixelHeight);
    void SetMinHeight(int height);
    int GetMinHeight() const { return m_nMinHeight; }
    void SetColors(Color back, Color text);
    void SetTopBorder(Color color, int thickness);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Pane {
        unsigned id = 0;
        bool slider = false;
        int width = -1;
        std::wstring text;
        std::wstring tooltip;
        std::wstring caption;
        int minimum = 0;
        int maximum = 100;
        int position = 0;
    };
    struct SliderParts {
        Rect minus, track, plus, thumb;
    };
    bool Valid(int index) const { return index >= 0 && index < int(m_panes.size()); }
    SliderParts PartsOf(int index) const;
    int PositionAt(int index, int x) const;
    int PaneAt(Point p) const;
    void Relayout();

    std::vector<Pane> m_panes;
    SliderNotify m_notify;
    int m_nMinHeight = 0;
    Color m_back = Rgb(0xF1, 0xF1, 0xF1);
    Color m_text = Rgb(0x44, 0x44, 0x44);
    Color m_border = kInvalidColor;
    int m_nBorder = 0;
    int m_nDragPane = -1;  // the slider whose thumb is being dragged
    int m_nDragPos = 0;
};

}  // namespace orvel::ui
