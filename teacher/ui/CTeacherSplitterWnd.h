// The main window's two-column splitter: the computers pane on the left, the
// student thumbnails on the right. The left pane can be hidden and comes back
// as wide as it was; each side keeps its view's minimum tracking width, the
// left one first, and a drag of the bar stops at both.
#pragma once

#include <optional>

#include "platform/ui/Splitter.h"

class CTeacherSplitterWnd : public orvel::ui::Splitter {
public:
    explicit CTeacherSplitterWnd(QWidget* parent = nullptr);
    ~CTeacherSplitterWnd() override;

    void HideLeftPane();
    void ShowLeftPane();
    void RecalcLayout() override;
    // The views' minimum tracking widths; none while a column holds another kind of window.
    std::optional<int> MinPaneWidth(int column) const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
