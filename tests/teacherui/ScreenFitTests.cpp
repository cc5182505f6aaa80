// The main window on monitors smaller than its size at their DPI: the window,
// title bar and borders included, keeps inside the work area, and so do the
// status bar with the zoom slider and the classroom panel's buttons.
#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>

#include "platform/ui/Dpi.h"
#include "platform/ui/Ribbon.h"
#include "teacher/ui/CClassroomManagerDlg.h"
#include "teacher/ui/CMainFrame.h"
#include "teacher/ui/CTeacherRibbon.h"
#include "tests/teacherui/MainFrameTestSupport.h"

namespace orvel::test {
namespace {

// QRect's own right() and bottom() name the last pixel inside, so the size is passed instead of
// the far edges: 0 to 1600 becomes a width of 1600 with right() at 1599.
QRect ToQRect(const ui::Rect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// Where a widget, or a rectangle in it, lies on the desktop.
QRect OnDesktop(const QWidget& widget, QRect inside = {})
{
    // A null rectangle, with width and height both 0, stands for the whole widget, so a caller
    // that means a part must make sure the part is not empty.
    if (inside.isNull())
        inside = widget.rect();
    return QRect(widget.mapToGlobal(inside.topLeft()), inside.size());
}

TEST_F(MainFrameTest, TheWindowItsStatusBarAndThePanelButtonsStayInsideTheWorkArea)
{
    struct Case {
        float dpi;
        QRect monitor, work;
        // Whether 1200 x 800, scaled to the DPI, fits the work area: at 144 dpi it is 1800 x 1200,
        // too large for 1600 x 1000 but not for 2560 x 1400.
        bool scaledSizeFits;
    };
    const Case cases[] = {
        {96, {0, 0, 1600, 1000}, {0, 0, 1600, 1000}, true},
        {144, {0, 0, 1600, 1000}, {0, 0, 1600, 1000}, false},
        {144, {0, 0, 1600, 1000}, {0, 32, 1600, 968}, false},  // a panel at the top
        {120, {0, 0, 1366, 768}, {0, 0, 1366, 728}, false},    // below the classroom page's minimum
        {144, {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, work area " << c.work.width() << " x " << c.work.height());
        ui::MonitorInfo monitor;
        // right() and bottom() are one short of the far edge, hence the + 1: a work area at y 32
        // that is 968 high has bottom() 999 and ends at 1000.
        monitor.bounds = {c.monitor.left(), c.monitor.top(), c.monitor.right() + 1, c.monitor.bottom() + 1};
        monitor.workArea = {c.work.left(), c.work.top(), c.work.right() + 1, c.work.bottom() + 1};
        monitor.dpi = c.dpi;
        monitor.primary = true;
        // Must be in place before the frame is made, which takes its size from this monitor.
        ui::SetScreenSource(std::make_shared<ui::ScriptedScreens>(std::vector<ui::MonitorInfo>{monitor}));
        m_frame = new CMainFrame;
        ASSERT_TRUE(m_frame->LoadFrame(&m_document));
        m_frame->show();
        QCoreApplication::processEvents();
        auto& frame = *m_frame;

        const QRect work = ToQRect(monitor.workArea);
        EXPECT_TRUE(work.contains(frame.frameGeometry())) << "frame " << frame.frameGeometry().x() << ","
                                                          << frame.frameGeometry().y() << " "
                                                          << frame.frameGeometry().width() << " x "
                                                          << frame.frameGeometry().height();
        if (c.scaledSizeFits)
            EXPECT_EQ(frame.size(), QSize(ui::Scale(1200, c.dpi), ui::Scale(800, c.dpi)));
        else
            EXPECT_EQ(frame.frameGeometry(), work) << "the frame fills the work area";
        // Qt does not let a window be smaller than its minimum, so a minimum above the fitted size
        // would push the window out of the work area again.
        EXPECT_LE(frame.minimumWidth(), frame.width());
        EXPECT_LE(frame.minimumHeight(), frame.height());

        auto& bar = frame.StatusBar();
        ASSERT_TRUE(bar.isVisible());
        EXPECT_TRUE(work.contains(OnDesktop(bar)));
        const auto slider = bar.GetPaneRect(bar.CommandToIndex(CMainFrame::ID_ZOOM_SLIDER));
        // OnDesktop would take a null rectangle for the whole bar, and the next check would then
        // pass without any slider.
        ASSERT_FALSE(slider.IsEmpty());
        EXPECT_TRUE(work.contains(OnDesktop(bar, ToQRect(slider))));

        // DPI and work area together keep the names apart: two cases share 144 dpi and the width
        // 1600, and differ only in 1000 and 968.
        const std::string name = "mainframe_fit_" + std::to_string(int(c.dpi)) + "_" +
                                 std::to_string(c.work.width()) + "x" + std::to_string(c.work.height());
        SavePicture(frame, name);

        // The backstage over the whole window, with the panel for a first classroom.
        frame.GetRibbonBar()->GetSystemButton()->Click();
        QCoreApplication::processEvents();
        SavePicture(frame, name + "_backstage");
        auto& panel = frame.ClassroomManager().Panel();
        ASSERT_TRUE(panel.isVisible());
        for (QAbstractButton* button : {static_cast<QAbstractButton*>(&panel.OkButton()),
                                        static_cast<QAbstractButton*>(&panel.CancelButton())}) {
            EXPECT_TRUE(button->isVisible());
            EXPECT_TRUE(work.contains(OnDesktop(*button))) << button->text().toStdString();
            // A button can lie inside the work area and still be cut off by the panel. geometry()
            // is relative to the button's parent, so this holds with the panel as that parent.
            EXPECT_TRUE(panel.rect().contains(button->geometry())) << "inside the panel";
        }
        delete m_frame.data();
    }
}

}  // namespace
}  // namespace orvel::test
