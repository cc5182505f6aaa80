/*
 * Checks a two-pane splitter through its public calls and simulated mouse input: hiding and
 * showing the left pane, the minimum widths, dragging the bar and painting. The tests put two
 * coloured panes into a splitter, lay it out and read back widths, rectangles, control ids or
 * pixels. A layout applies at most one minimum, so the number of RecalcLayout() calls matters to
 * the expected widths. The drag tests need a shown window, because the cursor is confined in
 * screen coordinates.
 */
#include <optional>

#include <gtest/gtest.h>
#include <QtTest/QTest>

#include "platform/ui/Splitter.h"
#include "platform/ui/UiTypes.h"
#include "tests/ui/FurnitureTestSupport.h"

using namespace orvel::ui;
using orvel::test::ColourPane;
using orvel::test::RenderWidget;

namespace {

// A splitter 300 high with a red left pane and a blue right one, laid out explicitly once. The
// minimums are set before the panes go in, so they are in force for that layout; the expected
// widths of the tests start from there.
struct Host {
    Host(int width, int leftMin, int rightMin, int leftWidth = 308)
    {
        splitter.resize(width, 300);
        left = new ColourPane(Qt::red);
        right = new ColourPane(Qt::blue);
        splitter.SetMinPaneWidth(0, leftMin);
        splitter.SetMinPaneWidth(1, rightMin);
        splitter.SetPanes(left, right, leftWidth);
        splitter.RecalcLayout();
    }
    Splitter splitter;
    // Kept for comparing panes and geometry; Host itself never deletes them.
    ColourPane* left;
    ColourPane* right;
};

// A splitter whose right view is of no known kind.
class UnknownRight : public Splitter {
public:
    // Replaces the lookup of both minimums: 100 for the left column and no value for the right
    // one.
    std::optional<int> MinPaneWidth(int column) const override
    {
        return column == 0 ? std::optional<int>(100) : std::nullopt;
    }
};

}  // namespace

TEST(Splitter, TheLeftPaneHidesAndComesBackAsWideAsItWasOrAtItsMinimum)
{
    Host host(900, 120, 300);
    auto& s = host.splitter;
    ASSERT_EQ(s.GetLeftWidth(), 308);
    EXPECT_EQ(host.right->geometry(), QRect(308 + s.GetBarWidth(), 0, 900 - 308 - s.GetBarWidth(), 300));

    s.HideLeftPane();
    EXPECT_FALSE(s.IsLeftPaneVisible());
    EXPECT_EQ(s.GetColumnCount(), 1);
    // The splitter has not been shown, so isVisible() would be false for either pane;
    // isVisibleTo() tells whether the pane itself is hidden.
    EXPECT_FALSE(host.left->isVisibleTo(&s));
    // Indexes count visible columns, so the right pane moves from 1 to 0 and takes the first pane
    // id, while the hidden pane gets an id of its own.
    EXPECT_EQ(s.GetPane(0), host.right);
    EXPECT_EQ(s.GetPane(1), nullptr);
    EXPECT_EQ(host.right->geometry(), QRect(0, 0, 900, 300)) << "the right pane fills the splitter";
    EXPECT_EQ(GetControlId(host.left), Splitter::kHiddenPaneId);
    EXPECT_EQ(GetControlId(host.right), Splitter::kFirstPaneId);
    EXPECT_TRUE(s.GetBarRect().IsEmpty());
    s.HideLeftPane();  // nothing while hidden

    s.ShowLeftPane();
    EXPECT_TRUE(s.IsLeftPaneVisible());
    EXPECT_EQ(s.GetPane(0), host.left);
    EXPECT_EQ(GetControlId(host.left), Splitter::kFirstPaneId);
    EXPECT_EQ(GetControlId(host.right), Splitter::kFirstPaneId + 1);
    EXPECT_EQ(s.GetLeftWidth(), 308);

    // Hidden while narrower than the minimum the left view has by then.
    s.SetLeftIdealWidth(130);
    s.RecalcLayout();
    ASSERT_EQ(s.GetLeftWidth(), 130);
    s.HideLeftPane();
    // The minimum rises from 120 to 200 while the pane is hidden at 130. Showing it must give the
    // larger of the two, with no further RecalcLayout() from the test.
    s.SetMinPaneWidth(0, 200);
    s.ShowLeftPane();
    EXPECT_EQ(s.GetLeftWidth(), 200);
}

TEST(Splitter, TheLeftMinimumComesFirstAndOnlyThenTheRightOne)
{
    struct Case {
        int width, ideal;
        int afterFirst, afterSecond;  // the left width after one and after two layouts
    };
    // One layout corrects one side only. At width 400 with minimums 200 and 300, an ideal of 100
    // is first raised to 200; the next layout finds the right side short and sets 400 - 300 = 100.
    // Starting at 200 gives the same two widths in the opposite order. The bar's width is not
    // subtracted.
    for (const auto& c : {
             Case{900, 100, 200, 200},  // room for both: the left minimum
             Case{900, 700, 600, 600},  // the right minimum narrows the left column
             Case{400, 100, 200, 100},  // too narrow: left first, then right at the next layout
             Case{400, 200, 100, 200},
         }) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.ideal);
        Host host(c.width, 200, 300, c.ideal);
        EXPECT_EQ(host.splitter.GetLeftWidth(), c.afterFirst);
        host.splitter.RecalcLayout();
        EXPECT_EQ(host.splitter.GetLeftWidth(), c.afterSecond);
    }
}

TEST(Splitter, ADragIsConfinedBetweenBothMinimumsAndTheReleaseFreesTheCursor)
{
    Host host(900, 200, 300);
    auto& s = host.splitter;
    s.move(0, 0);
    s.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
    const QPoint origin = s.mapToGlobal(QPoint(0, 0));

    const int barX = s.GetBarRect().left + 3;
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(barX, 100));
    ASSERT_TRUE(s.IsTracking());
    ASSERT_TRUE(s.GetCursorClip().has_value());
    // The clip runs from the left minimum to the width less the right minimum, here 200 to 600,
    // shifted to screen coordinates. Half the bar's width is not yet taken into account.
    EXPECT_EQ(*s.GetCursorClip(), (Rect{origin.x() + 200, origin.y(), origin.x() + 900 - 300, origin.y() + 300}))
        << "before the first drag the tracker has no width";
    QTest::mouseMove(&s, QPoint(5, 100));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(5, 100));
    EXPECT_FALSE(s.IsTracking());
    EXPECT_FALSE(s.GetCursorClip().has_value());
    // Letting go at 5 lies outside the clip, so the width stops at its left edge, 200.
    EXPECT_EQ(s.GetLeftWidth(), 200);

    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(s.GetBarRect().left, 100));
    const int half = s.GetBarWidth() / 2;
    ASSERT_TRUE(s.GetCursorClip().has_value());
    // From the second drag on, half the bar's width moves both edges of the clip inwards.
    EXPECT_EQ(s.GetCursorClip()->left, origin.x() + half + 200);
    EXPECT_EQ(s.GetCursorClip()->right, origin.x() + 900 - half - 300);
    QTest::mouseMove(&s, QPoint(890, 100));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(890, 100));
    EXPECT_FALSE(s.GetCursorClip().has_value());
    // The clip's right edge is exclusive, so the last column the cursor can reach is one less.
    // Releasing at 890 therefore gives 600 - half - 1.
    EXPECT_EQ(s.GetLeftWidth(), 900 - half - 300 - 1);
    EXPECT_GE(host.right->width(), 300 - s.GetBarWidth());

    // Hiding the pane in the middle of a drag frees the cursor too.
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(s.GetBarRect().left + 1, 100));
    ASSERT_TRUE(s.GetCursorClip().has_value());
    s.HideLeftPane();
    EXPECT_FALSE(s.GetCursorClip().has_value());
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(10, 100));
}

TEST(Splitter, AViewOfNoKnownKindKeepsThePlainLayoutAndRefusesDrags)
{
    UnknownRight s;
    s.resize(400, 200);
    s.SetPanes(new ColourPane(Qt::red), new ColourPane(Qt::blue), 350);
    s.RecalcLayout();
    // With a right minimum of 300, as in the other tests, this layout would have narrowed the left
    // column to 100.
    EXPECT_EQ(s.GetLeftWidth(), 350) << "no right minimum applied";
    s.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(s.GetBarRect().left + 1, 50));
    EXPECT_FALSE(s.IsTracking());
    EXPECT_FALSE(s.GetCursorClip().has_value());
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(s.GetBarRect().left + 1, 50));
}

TEST(Splitter, TheBarIsDrawnInTheCallersColoursWithAOnePixelLeftColumn)
{
    Host host(600, 100, 100, 200);
    // The first colour fills the bar and the second draws its left column. Both are greys with
    // three equal bytes, so the order of the channels does not affect the result.
    host.splitter.SetBarColors(ColorFromRef(0xF8F8F8), ColorFromRef(0xAEAEAE));
    const auto image = RenderWidget(host.splitter);
    const auto bar = host.splitter.GetBarRect();
    EXPECT_EQ(image.pixelColor(bar.left, 150), QColor(0xAE, 0xAE, 0xAE));
    for (int x = bar.left + 1; x < bar.right; ++x)
        EXPECT_EQ(image.pixelColor(x, 150), QColor(0xF8, 0xF8, 0xF8)) << x;
    // The bar's rectangle is half open: left is its first column and right is already the first
    // column of the right pane.
    EXPECT_EQ(image.pixelColor(bar.left - 1, 150), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(bar.right, 150), QColor(Qt::blue));
}
