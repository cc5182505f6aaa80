#include <gtest/gtest.h>
#include <QtCore/QBuffer>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include "platform/ui/Services.h"
#include "tests/mfcext/MfcextTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ResourceFiles.h"
#include "uikit/mfcext/CDirect2DWnd.h"
#include "uikit/mfcext/CGdiplusWrapper.h"
#include "uikit/mfcext/COrvelRichEdit.h"
#include "uikit/mfcext/CScrollWnd.h"
#include "uikit/mfcext/CShellNotifyIconWnd.h"

using orvel::ui::Point;
using orvel::ui::Size;

namespace {

// Puts a field in place of the system's wheel setting, so the expected distances do not depend on
// the machine.
class ScrollWnd : public CScrollWnd {
public:
    unsigned wheelLines = 3;

protected:
    unsigned GetWheelScrollLines() const override { return wheelLines; }
};

// Sends one wheel event and tells whether the window took it. A delta of 120 is one notch, and a
// negative one scrolls down.
bool Wheel(QWidget& widget, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    // Qt creates events as accepted. Cleared first, the flag can only be set afterwards if a
    // handler set it.
    wheel.setAccepted(false);
    QApplication::sendEvent(&widget, &wheel);
    return wheel.isAccepted();
}

constexpr unsigned Vertical(unsigned code)
{
    // The low byte holds the horizontal code and the next byte the vertical one, with 0xFF in the
    // half that asks for nothing. Code 1 becomes 0x01FF.
    return 0xFFu | code << 8;
}

}  // namespace

TEST(ScrollWindow, DefaultPageIsATenthOfTheTotalAndLineATenthOfThePage)
{
    CScrollWnd window;
    window.SetScrollSizes(Size{1000, 3000});
    EXPECT_EQ(window.GetTotalSize(), (Size{1000, 3000}));
    EXPECT_EQ(window.GetPageSize(), (Size{100, 300}));
    EXPECT_EQ(window.GetLineSize(), (Size{10, 30}));
    window.SetScrollSizes(Size{1000, 3000}, Size{50, 55}, Size{7, 9});
    EXPECT_EQ(window.GetPageSize(), (Size{50, 55}));
    EXPECT_EQ(window.GetLineSize(), (Size{7, 9}));
    // The line follows from the page given here, in whole pixels: 50 / 10 is 5, and 55 / 10 is 5
    // with the rest dropped. The 7 by 9 set before does not linger.
    window.SetScrollSizes(Size{1000, 3000}, Size{50, 55});
    EXPECT_EQ(window.GetLineSize(), (Size{5, 5}));
}

TEST(ScrollWindow, TheHorizontalBarShowsOnlyWhenAllowed)
{
    CScrollWnd window;
    window.resize(200, 100);
    window.SetScrollSizes(Size{1000, 3000});
    EXPECT_FALSE(window.HasHorizontalBar());
    EXPECT_TRUE(window.HasVerticalBar());
    // The content is wider than the window, yet x stays 0 while the horizontal bar is not allowed.
    // The y asked for is cut to the last full view, 3000 - 100 = 2900.
    window.ScrollToPosition(Point{500, 100000});
    EXPECT_EQ(window.GetScrollPosition(), (Point{0, 3000 - 100}));

    window.EnableHorizontalScrollbar(true);
    // The sizes are given again after the switch, and the bar is expected only from then on.
    window.SetScrollSizes(Size{1000, 3000});
    ASSERT_TRUE(window.HasHorizontalBar());
    // Visible bars can take room from the 200 by 100 window, so the limits are worked out from the
    // client area.
    const auto client = window.ClientRect();
    window.ScrollToPosition(Point{-5, 100000});
    EXPECT_EQ(window.GetScrollPosition(), (Point{0, 3000 - client.height()}));
    window.ScrollToPosition(Point{100000, 0});
    EXPECT_EQ(window.GetScrollPosition(), (Point{1000 - client.width(), 0}));

    // Content that fits shows no bar and scrolls nowhere.
    window.SetScrollSizes(Size{100, 50});
    EXPECT_FALSE(window.HasHorizontalBar());
    EXPECT_FALSE(window.HasVerticalBar());
    EXPECT_EQ(window.GetScrollPosition(), (Point{0, 0}));
}

TEST(ScrollWindow, ScrollCodesMoveByLinePageOrToTheEnds)
{
    CScrollWnd window;
    window.resize(200, 100);
    window.SetScrollSizes(Size{1000, 3000});
    // Content height 3000 less the window height of 100.
    const int limit = 2900;
    // `moves` is the answer expected from OnScroll and `expected` the position afterwards. The
    // position carries over from step to step, so the order of the table matters.
    struct Step {
        unsigned code;
        unsigned position;
        bool moves;
        int expected;
    };
    // A line is 30 and a page 300, which gives 0, 30, 330 and 30 again. SB_THUMBTRACK goes to the
    // position passed in, while SB_THUMBPOSITION leaves it at 777. A line up at the top or a line
    // down at the limit moves nothing and answers false.
    const std::vector<Step> steps = {
        {CScrollWnd::SB_LINEUP, 0, false, 0},       {CScrollWnd::SB_LINEDOWN, 0, true, 30},
        {CScrollWnd::SB_PAGEDOWN, 0, true, 330},    {CScrollWnd::SB_PAGEUP, 0, true, 30},
        {CScrollWnd::SB_THUMBTRACK, 777, true, 777}, {CScrollWnd::SB_THUMBPOSITION, 5, false, 777},
        {CScrollWnd::SB_BOTTOM, 0, true, limit},    {CScrollWnd::SB_LINEDOWN, 0, false, limit},
        {CScrollWnd::SB_TOP, 0, true, 0},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(window.OnScroll(Vertical(step.code), step.position, true), step.moves) << step.code;
        EXPECT_EQ(window.GetScrollPosition().y, step.expected) << step.code;
    }
    // Without doScroll the answer comes, the position stays.
    EXPECT_TRUE(window.OnScroll(Vertical(CScrollWnd::SB_LINEDOWN), 0, false));
    EXPECT_EQ(window.GetScrollPosition().y, 0);
    // No horizontal bar: horizontal requests move nothing.
    EXPECT_FALSE(window.OnScroll(0xFF00u | CScrollWnd::SB_PAGEDOWN, 0, true));
}

TEST(ScrollWindow, TheBarsOwnButtonsUseTheWindowsLineAndPage)
{
    CScrollWnd window;
    window.resize(200, 100);
    window.SetScrollSizes(Size{1000, 3000});
    auto bars = window.findChildren<QScrollBar*>();
    // The test reaches the bar as a child widget and triggers its own actions, with no scroll code
    // involved: 0 + 30, then 30 + 300.
    auto vertical = std::find_if(bars.begin(), bars.end(), [](auto* b) { return b->orientation() == Qt::Vertical; });
    ASSERT_NE(vertical, bars.end());
    (*vertical)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(window.GetScrollPosition().y, 30);
    (*vertical)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(window.GetScrollPosition().y, 330);
    // The bar's value must follow the window's position, or the thumb would no longer match the
    // content.
    EXPECT_EQ((*vertical)->value(), 330);
}

TEST(ScrollWindow, TheWheelScrollsBySystemLinesAtMostAPageAndLeavesShiftAndCtrlAlone)
{
    ScrollWnd window;
    window.resize(200, 100);
    window.SetScrollSizes(Size{1000, 3000});

    EXPECT_FALSE(Wheel(window, -120, Qt::ShiftModifier));
    EXPECT_FALSE(Wheel(window, -120, Qt::ControlModifier));
    EXPECT_EQ(window.GetScrollPosition().y, 0);

    // One notch is 3 lines of 30, so 90. Ten notches would be 900 but are cut to a page of 300,
    // giving 390; one notch back gives 300.
    EXPECT_TRUE(Wheel(window, -120));
    EXPECT_EQ(window.GetScrollPosition().y, 90);
    EXPECT_TRUE(Wheel(window, -1200));  // 30 lines, cut to a page
    EXPECT_EQ(window.GetScrollPosition().y, 390);
    EXPECT_TRUE(Wheel(window, 120));
    EXPECT_EQ(window.GetScrollPosition().y, 300);

    // With this setting a notch is worth a whole page, 300 to 600 and back.
    window.wheelLines = CScrollWnd::kWheelPageScroll;
    EXPECT_TRUE(Wheel(window, -120));
    EXPECT_EQ(window.GetScrollPosition().y, 600);
    EXPECT_TRUE(Wheel(window, 120));
    EXPECT_EQ(window.GetScrollPosition().y, 300);

    // The content now fits, so there is nothing to scroll and the event is left unaccepted.
    window.SetScrollSizes(Size{10, 10});
    EXPECT_FALSE(Wheel(window, -120));
}

namespace {

// Counts its draws and answers 7, which cannot be confused with the 1 given for a window that is
// not drawn or the 0 for a missing painter.
class Painted : public CDirect2DWnd {
public:
    int draws = 0;

protected:
    std::intptr_t Draw(QPainter& target) override
    {
        ++draws;
        target.fillRect(rect(), Qt::green);
        return 7;
    }
};

}  // namespace

TEST(Direct2DWindow, AHiddenOrMinimisedWindowIsNeverDrawnButTheDrawIsHandled)
{
    Painted window;
    window.resize(20, 20);
    QImage image(20, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    EXPECT_EQ(window.OnAfxDraw2D(&painter), 1);
    EXPECT_EQ(window.draws, 0);

    window.show();
    EXPECT_EQ(window.OnAfxDraw2D(&painter), 7);
    EXPECT_EQ(window.OnAfxDraw2D(nullptr), 0);
    window.showMinimized();
    EXPECT_EQ(window.OnAfxDraw2D(&painter), 1);
    // Of the four calls above, only the one with a visible window and a painter got as far as
    // Draw. Checked before grab(), which paints again.
    EXPECT_EQ(window.draws, 1);
    painter.end();

    window.showNormal();
    // grab() renders the widget through its ordinary painting, so the green pixel shows that this
    // way leads to Draw as well.
    EXPECT_EQ(window.grab().toImage().pixelColor(5, 5), QColor(Qt::green));
}

class Wrappers : public orvel::test::TempDirTest {};

TEST_F(Wrappers, ABitmapFromAResourceDrawsThePartAskedForUnscaled)
{
    QImage picture(64, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // The left half stays red and the right turns blue, so a pixel tells which part of the source
    // it came from. The unnamed painter ends with this statement, before the picture is saved.
    QPainter(&picture).fillRect(32, 0, 32, 32, Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    orvel::test::MakeResourceFile(m_dir / "Module.dll", {{"PNG/300", png.toStdString()}, {"PNG/301", "not a png"}});
    auto module = orvel::ui::LoadResourceModule((m_dir / "Module.dll").string());
    ASSERT_NE(module, nullptr);

    CGdiplusWrapper bitmap;
    // The module has no entry 302, and entry 301 is not an image; both loads fail and leave the
    // bitmap invalid.
    EXPECT_FALSE(bitmap.LoadBitmapFromResource(302, module, L"PNG"));
    EXPECT_FALSE(bitmap.LoadBitmapFromResource(301, module, L"PNG"));
    EXPECT_FALSE(bitmap.IsValid());
    ASSERT_TRUE(bitmap.LoadBitmapFromResource(300, module, L"PNG"));
    EXPECT_EQ(bitmap.GetWidth(), 64u);
    EXPECT_EQ(bitmap.GetHeight(), 32u);

    QImage canvas(80, 40, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // Source columns 28 to 59 land at x 5 to 36: red 28 to 31 at 5 to 8, blue from 32 on at 9
        // to 36, and column 37 stays white. The 16 rows fill y 5 to 20. The block ends the painter
        // before the pixels are read.
        QPainter painter(&canvas);
        ASSERT_TRUE(bitmap.DrawBitmap(painter, QRect(28, 0, 32, 16), QPoint(5, 5)));
    }
    EXPECT_EQ(canvas.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(8, 20), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(9, 5), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(36, 20), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(37, 20), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(20, 21), QColor(Qt::white));
    orvel::ui::FreeResourceModule(module);
}

namespace {

// Finds the first occurrence of the text and gives a point in the viewport to click on, or (0, 0)
// when the text is not there.
QPoint PointOfText(COrvelRichEdit& view, const QString& text)
{
    QTextCursor cursor = view.document()->find(text);
    if (cursor.isNull())
        return {};
    // One character into the match, so that the point lies inside the word and not on its edge.
    cursor.setPosition(cursor.selectionStart() + 1);
    return view.cursorRect(cursor).center();
}

}  // namespace

TEST_F(Wrappers, TheRichTextViewerOpensOnlyWebLinksAndOnlyOnAClick)
{
    // Links with the schemes https, file and javascript, and one bare address that is plain text.
    // Only the first and the last may open.
    const std::string html =
        "<p><a href=\"https://example.com/licence\">licence</a> and <a href=\"file:///etc/passwd\">local</a>"
        " and <a href=\"javascript:alert(1)\">script</a>.</p><p>See www.example.org/more for more.</p>";
    orvel::test::MakeResourceFile(m_dir / "Module.dll", {{"HTML/500", html}});
    auto module = orvel::ui::LoadResourceModule((m_dir / "Module.dll").string());
    std::vector<std::string> opened;
    orvel::ui::SetUrlOpenerForTests([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });

    COrvelRichEdit view;
    view.resize(600, 200);
    EXPECT_TRUE(view.SetOpenURL());
    ASSERT_TRUE(view.SetSourceResource(500, L"HTML", module));
    EXPECT_TRUE(view.SetWrapToWindow(true));
    view.show();
    // The click points come from the laid-out text, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(view.toPlainText().contains("See www.example.org/more for more."));

    for (const char* text : {"licence", "local", "script", "example.org"}) {
        const auto at = PointOfText(view, text);
        QTest::mouseClick(view.viewport(), Qt::RightButton, {}, at);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
    }
    // The hook refers to the local `opened`, so it must not outlive this test.
    orvel::ui::SetUrlOpenerForTests(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/licence", "http://www.example.org/more"}));
    orvel::ui::FreeResourceModule(module);
}

TEST_F(Wrappers, AMissingDocumentIsLoggedAndShowsNothing)
{
    orvel::test::LogCapture log;
    COrvelRichEdit view;
    EXPECT_FALSE(view.SetSourceResource(501, L"HTML", nullptr));
    // 3 is the error level.
    EXPECT_TRUE(log.Contains(3, "COrvelRichEdit::SetSourceResource - failed to get rtf buffer"));
    EXPECT_TRUE(view.toPlainText().isEmpty());
}

namespace {

// Plays the desktop's notification area. It notes the window and message handed to CreateIcon, and
// its icons write into the host's State. That State outlives them, so the removal can still be
// checked once the tray window is gone.
class ScriptedTray : public orvel::ui::ITrayHost {
public:
    struct State {
        bool added = false, hidden = false, removed = false;
        std::wstring tooltip, title, text;
    };
    class Icon : public orvel::ui::ITrayIcon {
    public:
        explicit Icon(State& state) : m_state(state) {}
        bool Add(const QIcon&) override { return m_state.added = true; }
        bool SetHidden(bool hidden) override
        {
            m_state.hidden = hidden;
            return true;
        }
        bool SetTooltip(const std::wstring& text) override
        {
            m_state.tooltip = text;
            return true;
        }
        bool ShowBalloon(const std::wstring& title, const std::wstring& text) override
        {
            m_state.title = title;
            m_state.text = text;
            return true;
        }
        bool Remove() override { return m_state.removed = true; }

    private:
        State& m_state;
    };

    bool IsAvailable() const override { return true; }
    std::unique_ptr<orvel::ui::ITrayIcon> CreateIcon(orvel::ui::WindowId window, unsigned message) override
    {
        // The parameters hide the fields of the same name; without `this->` each would be assigned
        // to itself.
        this->window = window;
        this->message = message;
        return std::make_unique<Icon>(state);
    }

    State state;
    orvel::ui::WindowId window = 0;
    unsigned message = 0;
};

}  // namespace

TEST(TrayIcon, ADesktopWithoutANotificationAreaRefusesTheIcon)
{
    CShellNotifyIconWnd tray;
    EXPECT_FALSE(tray.Create(QIcon(), nullptr, nullptr));
    EXPECT_FALSE(tray.SetTooltipText(L"tip"));
    // Deleting an icon that was never added still counts as success.
    EXPECT_TRUE(tray.DeleteNotifyIcon());
}

TEST(TrayIcon, CutsItsTextsAndRaisesOrOffersTheMenuOnItsEvents)
{
    ScriptedTray host;
    orvel::ui::SetTrayHostForTests(&host);
    QWidget target;
    // The outer menu is only a container: the context menu event must open `sub`, not `menu`
    // itself.
    QMenu menu, sub;
    sub.addAction("Open");
    menu.addMenu(&sub);
    {
        // The block destroys the tray window while host, menus and target still exist.
        // DeleteNotifyIcon is not called here, so the destructor has to remove the icon.
        CShellNotifyIconWnd tray;
        ASSERT_TRUE(tray.Create(QIcon(), &menu, &target));
        EXPECT_EQ(host.window, tray.GetWindowId());
        EXPECT_EQ(host.message, CShellNotifyIconWnd::WM_TRAY_ICON_NOTIFY);
        EXPECT_EQ(CShellNotifyIconWnd::WM_TRAY_ICON_NOTIFY,
                  orvel::ui::RegisterMessage("916368F5-282A-4957-A79F-ED98DDC78B0F"));

        // Texts that are too long are cut, not refused: 200 characters become 126 here, and below
        // 100 become 62 and 300 become 254.
        EXPECT_TRUE(tray.SetTooltipText(std::wstring(200, L't')));
        EXPECT_EQ(host.state.tooltip, std::wstring(126, L't'));
        EXPECT_TRUE(tray.ShowInfoBallon(std::wstring(100, L'a'), std::wstring(300, L'b')));
        EXPECT_EQ(host.state.title.size(), 62u);
        EXPECT_EQ(host.state.text.size(), 254u);
        EXPECT_TRUE(tray.ShowNotifyIcon(false));
        EXPECT_TRUE(host.state.hidden);

        // Minimised first, so that the select event has something to restore. The checks follow
        // straight after Send, so the handler must have run by the time it returns.
        target.showMinimized();
        orvel::ui::Send(tray.GetWindowId(), CShellNotifyIconWnd::WM_TRAY_ICON_NOTIFY, 0, orvel::ui::kTraySelect);
        EXPECT_FALSE(target.isMinimized());
        EXPECT_TRUE(target.isVisible());

        orvel::ui::Send(tray.GetWindowId(), CShellNotifyIconWnd::WM_TRAY_ICON_NOTIFY,
                        orvel::ui::MakeWord32(40, 30), orvel::ui::kTrayContextMenu);
        EXPECT_TRUE(sub.isVisible());
        EXPECT_FALSE(menu.isVisible());
        sub.hide();
    }
    EXPECT_TRUE(host.state.removed);
    orvel::ui::SetTrayHostForTests(nullptr);
}
