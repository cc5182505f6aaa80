// A splitter of one row and two columns: a left and a right pane with a bar
// between them that the user drags. The left pane can be hidden (the right
// one then fills the splitter) and comes back as wide as it was. Each column
// has an ideal width (the left one's is the bar's place) and a minimum width:
// the layout keeps the left minimum first, then the right one, and a drag
// confines the cursor between the two; releasing the button frees it.
// GUI thread only.
#pragma once

#include <optional>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Rect.h"
#include "platform/ui/UiTypes.h"
#include "platform/ui/Window.h"

namespace orvel::ui {

class ORVEL_EXPORT Splitter : public Window {
public:
    // The control ids the panes carry: column 0, column 1, and a hidden left pane.
    static constexpr int kFirstPaneId = 0xE900;
    static constexpr int kHiddenPaneId = kFirstPaneId + 2;
    // The bar's width and the tracker's inset on either side, in pixels.
    static constexpr int kDefaultBarWidth = 7;
    static constexpr int kDefaultTrackerInset = 2;

    explicit Splitter(QWidget* parent = nullptr);
    ~Splitter() override;

    // The panes become children of the splitter; the left one's ideal width
    // is `leftWidth`. They are placed at the next resize or RecalcLayout.
    void SetPanes(QWidget* left, QWidget* right, int leftWidth);
    // The pane in a column as the grid stands: with the left pane hidden,
    // column 0 is the right pane and column 1 none.
    QWidget* GetPane(int column) const;
    int GetColumnCount() const { return m_bLeftPaneVisible ? 2 : 1; }
    bool IsLeftPaneVisible() const { return m_bLeftPaneVisible; }

    // Column 0's width as laid out, and its ideal width.
    int GetLeftWidth() const { return m_nLeftWidth; }
    int GetLeftIdealWidth() const { return m_nLeftIdeal; }
    void SetLeftIdealWidth(int width) { m_nLeftIdeal = width; }
    // The minimum width of column 0 or 1; none means "not known", which
    // keeps the plain layout and refuses drags. By default what was set.
    virtual std::optional<int> MinPaneWidth(int column) const;
    void SetMinPaneWidth(int column, int width);

    void HideLeftPane();
    void ShowLeftPane();
    // Places the panes: the plain layout, then the minimum widths (see above).
    virtual void RecalcLayout();

    // Look: the bar's fill and the colour of its leftmost pixel column
    // (kInvalidColor: none), its width and the tracker's inset.
    void SetBarColors(Color fill, Color leftColumn);
    void SetBarWidth(int width);
    int GetBarWidth() const { return m_nBarWidth; }
    void SetTrackerInset(int inset) { m_nTrackerInset = inset; }
    // The bar's rectangle, empty with one column.
    Rect GetBarRect() const;

    // While a drag runs: the screen rectangle the cursor is confined to; the
    // drag follows the cursor clamped into it.
    const std::optional<Rect>& GetCursorClip() const { return m_clip; }
    bool IsTracking() const { return m_bTracking; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void BaseLayout();
    void StopTracking(bool apply);
    Point Confine(Point global) const;

    QWidget* m_pLeft = nullptr;
    QWidget* m_pRight = nullptr;
    QWidget* m_pTracker = nullptr;
    bool m_bLeftPaneVisible = true;
    int m_nLeftIdeal = 0;
    int m_nLeftWidth = 0;
    int m_nHiddenPaneWidth = 0;
    int m_nMin[2] = {0, 0};
    int m_nBarWidth = kDefaultBarWidth;
    int m_nTrackerInset = kDefaultTrackerInset;
    int m_nLastTrackerWidth = 0;  // of the last drag; 0 before the first
    Color m_barFill = Rgb(0xF0, 0xF0, 0xF0);
    Color m_barLeftColumn = kInvalidColor;
    bool m_bTracking = false;
    int m_nGrabOffset = 0;
    int m_nTrackerLeft = 0;
    std::optional<Rect> m_clip;
};

}  // namespace orvel::ui
