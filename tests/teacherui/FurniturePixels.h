// The frame furniture's colours in a picture of the main window's client, as
// the picture tests check them: the splitter bar with its darker left column,
// the computers pane's background while it is shown, and the status bar's top
// line, one pixel high at 96 dpi and two at 144.
#pragma once

#include <gtest/gtest.h>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "platform/ui/Dpi.h"
#include "teacher/ui/CTeacherSplitterWnd.h"
#include "teacher/ui/CTeacherStatusBar.h"

namespace orvel::test {

inline void ExpectFurnitureColours(const QImage& picture, const QWidget& root, const CTeacherSplitterWnd& splitter,
                                   const CTeacherStatusBar& bar, float dpi)
{
    const auto at = [&](const QWidget& widget, QPoint point) { return picture.pixelColor(widget.mapTo(&root, point)); };
    if (splitter.IsLeftPaneVisible()) {
        const auto barRect = splitter.GetBarRect();
        const int y = splitter.height() / 2;
        EXPECT_EQ(at(splitter, {barRect.left, y}), QColor(0xAE, 0xAE, 0xAE)) << "the bar's left column";
        EXPECT_EQ(at(splitter, {barRect.left + 1, y}), QColor(0xF8, 0xF8, 0xF8)) << "the bar";
        const QWidget* pane = splitter.GetPane(0);
        EXPECT_EQ(at(*pane, {1, 1}), QColor(0xE6, 0xE6, 0xE6)) << "the computers pane";
    }
    const int line = ui::Scale(1, dpi);
    for (int y = 0; y < line; ++y)
        EXPECT_EQ(at(bar, {20, y}), QColor(0xC8, 0xC8, 0xC8)) << "the status bar's top line, row " << y;
    EXPECT_NE(at(bar, {20, line}), QColor(0xC8, 0xC8, 0xC8)) << "below the status bar's top line";
}

}  // namespace orvel::test
