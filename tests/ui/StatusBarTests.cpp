/*
 * Checks a status bar with a stretching text pane and a slider pane of fixed width, along with the
 * wait cursor. Most tests build the bar at a given DPI, then read its geometry, render it to an
 * image or send it mouse and tooltip events. Slider input travels through the notify callback into
 * a list, which the tests compare with the expected scroll codes. The callback only records, so
 * the slider's position stays put unless a test sets it.
 */
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <QtTest/QTest>
#include <QtGui/QHelpEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

#include "platform/ui/Dpi.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Splitter.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/WaitCursor.h"
#include "tests/ui/FurnitureTestSupport.h"

using namespace orvel::ui;
using orvel::test::RenderWidget;

namespace {

constexpr unsigned kTextId = 152, kSliderId = 666;

// The bar as the frame sets it up at a DPI.
struct Bar {
    // The height comes from sizeHint(), so the resize follows the calls that set the minimum
    // height, the font and the border. The slider covers 0 to 2 and starts at 1, which leaves room
    // for a step either way.
    explicit Bar(float dpi)
    {
        bar.InsertTextPane(0, kTextId);
        bar.AddSliderPane(kSliderId, Scale(130, dpi));
        bar.SetSliderRange(1, 0, 2);
        bar.SetSliderPos(1, 1);
        bar.SetMinHeight(Scale(20, dpi));
        bar.SetTextFont(L"Segoe UI", Scale(12, dpi));
        bar.SetTopBorder(ColorFromRef(0xC8C8C8), Scale(1, dpi));
        bar.SetColors(ColorFromRef(0xFFFFFF), ColorFromRef(0x444444));
        bar.resize(Scale(600, dpi), bar.sizeHint().height());
        // The callback holds this, so a Bar has to stay where it was built for as long as its
        // slider can report.
        bar.SetSliderNotify([this](unsigned id, int code, int pos) { heard.emplace_back(id, code, pos); });
    }
    StatusBar bar;
    std::vector<std::tuple<unsigned, int, int>> heard;
};

}  // namespace

TEST(StatusBar, TheBarKeepsItsMinimumHeightAndTheSliderItsWidth)
{
    for (const float dpi : {96.0f, 144.0f, 192.0f}) {
        SCOPED_TRACE(dpi);
        Bar b(dpi);
        EXPECT_EQ(b.bar.height(), Scale(20, dpi));
        EXPECT_EQ(b.bar.font().pixelSize(), Scale(12, dpi));
        EXPECT_EQ(b.bar.GetPaneRect(1).Width(), Scale(130, dpi));
        // At 96 dpi this leaves 600 - 130 = 470 for the text.
        EXPECT_EQ(b.bar.GetPaneRect(0).Width(), Scale(600, dpi) - Scale(130, dpi)) << "the text pane stretches";
        EXPECT_EQ(b.bar.CommandToIndex(kSliderId), 1);
        EXPECT_TRUE(b.bar.IsSliderPane(1));
        EXPECT_FALSE(b.bar.IsSliderPane(0));
    }
    // A font taller than the minimum makes the bar taller.
    StatusBar tall;
    tall.SetMinHeight(10);
    tall.SetTextFont(L"Segoe UI", 30);
    EXPECT_GT(tall.height(), 30);
}

TEST(StatusBar, TheTopLineHasTheGivenColourAndThickness)
{
    // The row counts are written out rather than computed with Scale(): a one-pixel line at 144
    // dpi would be 1.5 rows and has to come out as 2.
    for (const auto& [dpi, rows] : {std::pair{96.0f, 1}, std::pair{144.0f, 2}, std::pair{192.0f, 2}}) {
        SCOPED_TRACE(dpi);
        Bar b(dpi);
        b.bar.SetPaneText(0, L"No students connected");
        const auto image = RenderWidget(b.bar);
        orvel::test::SavePicture(image, "statusbar-" + std::to_string(int(dpi)) + ".png");
        // Both ends and the middle are sampled, so a line that stops short of an edge fails. The
        // row just below must differ, which catches a line that is too thick.
        for (const int x : {0, 3, image.width() / 2, image.width() - 1}) {
            for (int y = 0; y < rows; ++y)
                EXPECT_EQ(image.pixelColor(x, y), QColor(0xC8, 0xC8, 0xC8)) << x << "," << y;
            EXPECT_NE(image.pixelColor(x, rows), QColor(0xC8, 0xC8, 0xC8)) << x;
        }
        // The text shows in the text pane.
        bool dark = false;
        // Of the colours given to the bar, 0x444444 has lightness 68, the border 200 and white
        // 255. The limit of 160 therefore lets only the dark one count, including partly blended
        // glyph edges, and not the top line.
        const auto pane = b.bar.GetPaneRect(0);
        for (int x = pane.left; x < pane.left + 60 && !dark; ++x)
            for (int y = pane.top; y < pane.bottom; ++y)
                dark = dark || image.pixelColor(x, y).lightness() < 160;
        EXPECT_TRUE(dark);
    }
}

TEST(StatusBar, TheSliderTellsItsOwnerEachScrollAndLeavesThePositionToIt)
{
    Bar b(96);
    b.bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.bar));
    const auto pane = b.bar.GetPaneRect(1);
    const int y = pane.top + pane.Height() / 2;
    const int side = pane.Height();  // the buttons are square at 130 wide

    // The clicks go from the outside in: 2 pixels inside each end hits a button, and 3 pixels past
    // a button hits the track between it and the thumb. The thumb sits in the middle at position
    // 1, clear of all four points.
    QTest::mouseClick(&b.bar, Qt::LeftButton, {}, QPoint(pane.left + 2, y));
    QTest::mouseClick(&b.bar, Qt::LeftButton, {}, QPoint(pane.right - 2, y));
    QTest::mouseClick(&b.bar, Qt::LeftButton, {}, QPoint(pane.left + side + 3, y));
    QTest::mouseClick(&b.bar, Qt::LeftButton, {}, QPoint(pane.right - side - 3, y));
    using Heard = std::tuple<unsigned, int, int>;
    EXPECT_EQ(b.heard, (std::vector<Heard>{{kSliderId, kScrollLineUp, 1},
                                           {kSliderId, kScrollLineDown, 1},
                                           {kSliderId, kScrollPageUp, 1},
                                           {kSliderId, kScrollPageDown, 1}}));
    // Every report above carries 1 for the same reason: nothing in the recording callback calls
    // SetSliderPos().
    EXPECT_EQ(b.bar.GetSliderPos(1), 1) << "the owner sets the position";

    // The thumb let go at the far end reports the last position.
    b.heard.clear();
    const int thumbX = pane.left + pane.Width() / 2;
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(thumbX, y));
    QTest::mouseMove(&b.bar, QPoint(pane.right + 40, y));
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(pane.right + 40, y));
    // The thumb is pressed in the middle again because the first drag did not change the stored
    // position. This time no move is sent, so the result must come from the release point.
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(thumbX, y));
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(pane.left - 40, y));
    // Exactly two entries are expected, so the move during the first drag must not be reported.
    EXPECT_EQ(b.heard, (std::vector<Heard>{{kSliderId, kScrollThumbPosition, 2}, {kSliderId, kScrollThumbPosition, 0}}));

    // Positions outside the range are kept inside it.
    b.bar.SetSliderPos(1, 7);
    EXPECT_EQ(b.bar.GetSliderPos(1), 2);
    b.bar.SetSliderPos(1, -1);
    EXPECT_EQ(b.bar.GetSliderPos(1), 0);
}

TEST(StatusBar, APanesTooltipIsShownAsWrittenNeverAsMarkup)
{
    Bar b(96);
    b.bar.show();
    const std::wstring tip = L"Zoom <b>in</b> <img src=\":/no-such-picture.png\">";
    ASSERT_TRUE(b.bar.SetPaneTooltip(1, tip));
    const Rect pane = b.bar.GetPaneRect(1);
    const QPoint at((pane.left + pane.right) / 2, (pane.top + pane.bottom) / 2);
    // Sent directly, so the test does not depend on hovering or on the tooltip delay.
    QHelpEvent help(QEvent::ToolTip, at, b.bar.mapToGlobal(at));
    QApplication::sendEvent(&b.bar, &help);
    QTextDocument shown;
    // Qt shows a tooltip that looks like rich text as markup. Reading the text back as HTML must
    // return the tags as plain characters; had they been passed on unescaped, they would vanish
    // here.
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), ToQString(tip));
    // The tooltip is shared by the whole application, so it is put away before the next test.
    QToolTip::hideText();
}

TEST(WaitCursor, ShowsWhileItLivesAndNestedOnesStack)
{
    EXPECT_FALSE(IsWaitCursorShown());
    {
        WaitCursor outer;
        EXPECT_TRUE(IsWaitCursorShown());
        {
            WaitCursor inner;
            EXPECT_TRUE(IsWaitCursorShown());
        }
        EXPECT_TRUE(IsWaitCursorShown());
    }
    EXPECT_FALSE(IsWaitCursorShown());
    // A null override cursor means that Qt's stack is empty, so both objects took off what they
    // had put on.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The client area and the status bar as the frame puts them together, saved
// for a look at 96 and 144 dpi.
TEST(StatusBar, UnderASplitterAsInTheFrame)
{
    for (const float dpi : {96.0f, 144.0f}) {
        SCOPED_TRACE(dpi);
        QWidget frame;
        frame.resize(Scale(800, dpi), Scale(400, dpi));
        auto* splitter = new orvel::ui::Splitter(&frame);
        splitter->SetBarColors(ColorFromRef(0xF8F8F8), ColorFromRef(0xAEAEAE));
        splitter->SetMinPaneWidth(0, Scale(200, dpi));
        splitter->SetMinPaneWidth(1, Scale(300, dpi));
        // The left width is not scaled, but 308 still fits at both settings: the left minimum is
        // 200 at 96 dpi and 300 at 144.
        splitter->SetPanes(new orvel::test::ColourPane(QColor(0xFF, 0xFF, 0xFF)),
                           new orvel::test::ColourPane(QColor(0xF7, 0xF7, 0xF7)), 308);
        Bar b(dpi);
        // The bar is a member of b, yet becomes a child of frame. Since b is declared after frame,
        // it is destroyed first and leaves the parent's list of children; in the opposite order
        // frame would try to delete a member.
        b.bar.setParent(&frame);
        b.bar.SetPaneText(0, L"2 students connected");
        const int barTop = frame.height() - b.bar.height();
        splitter->setGeometry(0, 0, frame.width(), barTop);
        b.bar.setGeometry(0, barTop, frame.width(), b.bar.height());
        const auto image = RenderWidget(frame);
        orvel::test::SavePicture(image, "splitter-statusbar-" + std::to_string(int(dpi)) + ".png");

        // The splitter sits at the frame's origin, so its own coordinates can be used on the
        // frame's image unchanged.
        const auto splitterBar = splitter->GetBarRect();
        EXPECT_EQ(image.pixelColor(splitterBar.left, 10), QColor(0xAE, 0xAE, 0xAE));
        EXPECT_EQ(image.pixelColor(splitterBar.left + 2, 10), QColor(0xF8, 0xF8, 0xF8));
        // The first row of the status bar is its border, and the row above still belongs to the
        // white left pane, so the two meet without a gap or an overlap.
        EXPECT_EQ(image.pixelColor(5, barTop), QColor(0xC8, 0xC8, 0xC8));
        EXPECT_EQ(image.pixelColor(5, barTop - 1), QColor(0xFF, 0xFF, 0xFF));
    }
}
