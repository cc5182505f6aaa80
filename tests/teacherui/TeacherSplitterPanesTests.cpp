// The teacher's splitter over panes of its own making: any window that tells
// its minimum tracking size is laid out and dragged within it; a window that
// does not keeps the plain layout, is named in the log and gets no drag.
#include <gtest/gtest.h>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include "teacher/ui/CTeacherSplitterWnd.h"
#include "tests/support/LogCapture.h"

namespace {

class StandInPane : public QWidget, public ITeacherSplitterPane {
public:
    explicit StandInPane(int minWidth) : m_nMinWidth(minWidth) {}
    void GetMinTrackingSize(orvel::ui::Size& size) const override { size = {m_nMinWidth, 10}; }

private:
    int m_nMinWidth;
};

class TeacherSplitterPanes : public orvel::test::LoggedTest {};

}  // namespace

TEST_F(TeacherSplitterPanes, AnyPaneThatTellsItsMinimumIsHeldToIt)
{
    CTeacherSplitterWnd splitter;
    splitter.resize(800, 300);
    splitter.SetPanes(new StandInPane(250), new StandInPane(300), 40);
    splitter.RecalcLayout();
    EXPECT_EQ(splitter.MinPaneWidth(0), 250);
    EXPECT_EQ(splitter.MinPaneWidth(1), 300);
    EXPECT_EQ(splitter.GetLeftWidth(), 250);

    splitter.SetLeftIdealWidth(700);
    splitter.RecalcLayout();
    EXPECT_EQ(splitter.GetLeftWidth(), 800 - 300);
    EXPECT_FALSE(m_log.ContainsPrefix(3, "CTeacherSplitterWnd::"));
}

TEST_F(TeacherSplitterPanes, AWindowThatIsNoPaneKeepsThePlainLayoutAndRefusesDrags)
{
    struct Case {
        bool leftIsPane;
        int leftWidth;  // the left minimum, when the left window knows it
        const char* layoutLine;
        const char* dragLine;
    };
    for (const Case& c : {Case{false, 40, "CTeacherSplitterWnd::RecalcLayout - invalid pLeftView",
                               "CTeacherSplitterWnd::OnLButtonDown - invalid pLeftView"},
                          Case{true, 250, "CTeacherSplitterWnd::RecalcLayout - invalid pRightView",
                               "CTeacherSplitterWnd::OnLButtonDown - invalid pRightView"}}) {
        SCOPED_TRACE(c.layoutLine);
        m_log.Clear();
        CTeacherSplitterWnd splitter;
        splitter.resize(800, 300);
        splitter.show();
        QWidget* left = c.leftIsPane ? static_cast<QWidget*>(new StandInPane(250)) : new QWidget;
        splitter.SetPanes(left, new QWidget, 40);
        splitter.RecalcLayout();
        EXPECT_LOGGED(3, c.layoutLine);
        EXPECT_EQ(splitter.GetLeftWidth(), c.leftWidth);

        QTest::mousePress(&splitter, Qt::LeftButton, {}, QPoint(splitter.GetBarRect().left + 2, 100));
        EXPECT_LOGGED(3, c.dragLine);
        EXPECT_FALSE(splitter.IsTracking());
        EXPECT_FALSE(splitter.GetCursorClip().has_value());
        QTest::mouseRelease(&splitter, Qt::LeftButton, {}, QPoint(splitter.GetBarRect().left + 2, 100));
    }
}
