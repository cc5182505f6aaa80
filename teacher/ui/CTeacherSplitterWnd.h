// The main window's two-column splitter: the computers pane on the left, the
// student thumbnails on the right. The left pane can be hidden and comes back
// as wide as it was; each side keeps its pane's minimum tracking width, the
// left one first, and a drag of the bar stops at both. The frame makes the
// views and hands them over as panes; the splitter knows them only as panes.
#pragma once

#include <optional>

#include "platform/ui/Splitter.h"
#include "platform/ui/UiTypes.h"

// What the splitter asks of the window in a column: the narrowest size it
// can be laid out in.
class ITeacherSplitterPane {
public:
    virtual ~ITeacherSplitterPane() = default;
    virtual void GetMinTrackingSize(orvel::ui::Size& size) const = 0;
};

class CTeacherSplitterWnd : public orvel::ui::Splitter {
public:
    explicit CTeacherSplitterWnd(QWidget* parent = nullptr);
    ~CTeacherSplitterWnd() override;

    void HideLeftPane();
    void ShowLeftPane();
    void RecalcLayout() override;
    // The panes' minimum tracking widths; none while a column holds another kind of window.
    std::optional<int> MinPaneWidth(int column) const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
