/*
 * Checks a text control made of runs, each with its own range, format, colour and optional click
 * message. The fixture fakes a 144 dpi monitor, then creates and subclasses the control on a
 * recording parent. Tests add runs, keep the returned ranges as handles for the setters, and
 * render the control. The render both shows where a red run lies and makes runs clickable, so it
 * has to come before a press that should hit.
 */
#include <gtest/gtest.h>
#include <QtWidgets/QApplication>

#include "tests/controls/ControlsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "uikit/controls/CTextCtrl.h"

using orvel::test::RecordingParent;
using orvel::test::ScopedMonitorDpi;
using orvel::test::SendMouse;
using orvel::test::SentMessage;
using orvel::ui::TextRange;

namespace {

constexpr int kControlId = 1234;
constexpr orvel::ui::Color kRed = orvel::ui::Rgb(0xE0, 0, 0);

// Strict enough to drop blended edge pixels: half of kRed over the 0xF0 background has green near
// 120 and does not count. The measured box is thus slightly tighter than the glyphs.
bool IsRed(const QColor& c)
{
    return c.red() > 150 && c.green() < 90 && c.blue() < 90;
}

// The bounding box of the red pixels; empty when there are none.
QRect RedArea(const QImage& image)
{
    // Starts as a null rectangle, and uniting that with a pixel gives just the pixel, so the first
    // hit needs no special case.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (IsRed(image.pixelColor(x, y)))
                area |= QRect(x, y, 1, 1);
    return area;
}

class TextCtrl : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_parent.resize(600, 200);
        m_text = new CTextCtrl(&m_parent);
        m_text->setGeometry(0, 0, 600, 100);
        orvel::ui::SetControlId(m_text, kControlId);
        m_text->SubclassWindow();
    }

    void Press(QPoint at) { SendMouse(*m_text, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    void Move(QPoint at) { SendMouse(*m_text, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }

    // Declared first because members are built in order: the dpi is in place before SetUp creates
    // the control and is restored after the parent is gone.
    ScopedMonitorDpi m_monitor{144};
    RecordingParent m_parent;
    CTextCtrl* m_text = nullptr;
};

}  // namespace

// A range is a start and a length, and each run starts where the last one ended. The control must
// be subclassed, or the run is refused with an empty range.
TEST_F(TextCtrl, RunsGetConsecutiveRangesInUtf16Units)
{
    EXPECT_EQ(m_text->GetDpi(), 144.0f);
    EXPECT_EQ(m_text->AddText(L"abc", L"Segoe UI", 13, false, orvel::ui::kInvalidColor), (TextRange{0, 3}));
    EXPECT_EQ(m_text->AddText(L"de", L"Segoe UI", 13, false, orvel::ui::kInvalidColor), (TextRange{3, 2}));
    // The emoji lies outside the basic plane and takes two UTF-16 units, so with the exclamation
    // mark the length is 3, on platforms with a wider wchar_t too.
    EXPECT_EQ(m_text->AddText(L"\U0001F600!", L"Segoe UI", 13, false, orvel::ui::kInvalidColor), (TextRange{5, 3}));
    EXPECT_EQ(m_text->GetText(), L"abcde\U0001F600!");

    m_text->Clear();
    EXPECT_EQ(m_text->GetText(), L"");
    EXPECT_EQ(m_text->AddText(L"xy", L"Segoe UI", 13, false, orvel::ui::kInvalidColor), (TextRange{0, 2}));

    CTextCtrl unsubclassed(&m_parent);
    EXPECT_EQ(unsubclassed.AddText(L"abc", L"Segoe UI", 13, false, orvel::ui::kInvalidColor), (TextRange{0, 0}));
    EXPECT_EQ(unsubclassed.GetText(), L"");
}

// Follows one run from plain to clickable to custom message. The parent's list is checked at the
// end, so its size of 2 also shows that the press beside the link sent nothing.
TEST_F(TextCtrl, APressOnAClickableRunNotifiesTheParentWithTheControlId)
{
    m_text->AddText(L"No computers found. ", L"Segoe UI", 13, false, orvel::ui::kInvalidColor);
    const auto link = m_text->AddText(L"Search again", L"Segoe UI", 13, false, kRed, orvel::ui::kFontWeightBold);

    const auto image = orvel::test::Render(*m_text);
    const auto area = RedArea(image);
    ASSERT_FALSE(area.isEmpty());
    // Drawn at 144 dpi: the link lies right of where it would at 96.
    EXPECT_GT(area.left(), 150);
    const QPoint onLink = area.center();
    const QPoint beforeLink(area.left() - 40, area.center().y());

    Press(onLink);
    Move(onLink);
    EXPECT_TRUE(m_parent.sent.empty()) << "the run is not clickable yet";
    EXPECT_EQ(m_text->cursor().shape(), Qt::ArrowCursor);

    m_text->SetTextRangeHitTestEnabled(link, true);
    Move(onLink);
    EXPECT_EQ(m_text->cursor().shape(), Qt::PointingHandCursor);
    Move(beforeLink);
    EXPECT_EQ(m_text->cursor().shape(), Qt::ArrowCursor);
    Press(beforeLink);
    Press(onLink);
    // Changes the message between two presses on the same spot: the first sends the default one,
    // the second this one, both with the control id.
    m_text->SetTextRangeMessageID(link, OrvelAppMessages(orvel::ui::kWmApp + 7));
    Press(onLink);
    ASSERT_EQ(m_parent.sent.size(), 2u);
    EXPECT_EQ(m_parent.sent[0].message, unsigned(WM_ORVEL_TEXT_CLICKED));
    EXPECT_EQ(m_parent.sent[0].wParam, std::uintptr_t(kControlId));
    EXPECT_NE(m_parent.sent[0].lParam, 0);
    EXPECT_EQ(m_parent.sent[1].message, orvel::ui::kWmApp + 7);
    EXPECT_EQ(m_parent.sent[1].wParam, std::uintptr_t(kControlId));
}

// The run is created clickable, yet presses across the first 300 pixels find nothing until a
// render has taken place.
TEST_F(TextCtrl, NothingIsClickableBeforeTheFirstPaint)
{
    m_text->AddText(L"Search again", L"Segoe UI", 13, true, kRed);
    for (int x = 0; x < 300; x += 10)
        Press(QPoint(x, 10));
    EXPECT_TRUE(m_parent.sent.empty());
    orvel::test::Render(*m_text);
    Press(QPoint(5, 10));
    EXPECT_EQ(m_parent.sent.size(), 1u);
}

TEST_F(TextCtrl, TheNoColourValueDrawsARunInTheControlsTextColour)
{
    m_text->AddText(L"Plain ", L"Segoe UI", 13, false, orvel::ui::kInvalidColor);
    const auto link = m_text->AddText(L"LINK", L"Segoe UI", 16, true, kRed);
    ASSERT_FALSE(RedArea(orvel::test::Render(*m_text)).isEmpty());

    m_text->SetTextRangeColor(link, orvel::ui::kInvalidColor);
    const auto image = orvel::test::Render(*m_text);
    EXPECT_TRUE(RedArea(image).isEmpty());
    // With the red gone, dark pixels must remain; otherwise a run that was not drawn at all would
    // pass as well.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += image.pixelColor(x, y).lightness() < 60;
    EXPECT_GT(dark, 0);
    EXPECT_EQ(image.pixelColor(590, 90), QColor(0xF0, 0xF0, 0xF0)) << "the default back colour";
}

// Uses a range with the right start but a shorter length, and then one whose run has been cleared.
TEST_F(TextCtrl, SettersActOnlyOnARunWithExactlyThatRange)
{
    const auto run = m_text->AddText(L"abc", L"Segoe UI", 13, false, kRed);
    m_text->SetTextRangeColor(TextRange{0, 2}, orvel::ui::kInvalidColor);
    m_text->SetTextRangeHitTestEnabled(TextRange{0, 2}, true);
    auto image = orvel::test::Render(*m_text);
    EXPECT_FALSE(RedArea(image).isEmpty());
    Press(RedArea(image).center());
    EXPECT_TRUE(m_parent.sent.empty());

    m_text->Clear();
    // No run exists at this moment. The one added next gets the same range, 0 and 3, but must not
    // inherit the setting.
    m_text->SetTextRangeHitTestEnabled(run, true);
    m_text->AddText(L"abc", L"Segoe UI", 13, false, kRed);
    image = orvel::test::Render(*m_text);
    Press(RedArea(image).center());
    EXPECT_TRUE(m_parent.sent.empty()) << "the old range no longer found a run";
}

// Without a window no run can exist, so the log entries are the only visible effect.
TEST_F(TextCtrl, SettersWithoutAWindowLogAndDoNothing)
{
    orvel::test::LogCapture log;
    CTextCtrl unsubclassed(&m_parent);
    unsubclassed.SetTextRangeColor(TextRange{0, 3}, kRed);
    unsubclassed.SetTextRangeMessageID(TextRange{0, 3}, WM_ORVEL_TEXT_CLICKED);
    unsubclassed.SetTextRangeStrikethrough(TextRange{0, 3}, true);
    for (const char* line : {"CTextCtrl::SetTextRangeColor - invalid window",
                             "CTextCtrl::SetTextRangeMessageID - invalid window",
                             "CTextCtrl::SetTextRangeStrikethrough - invalid window"})
        EXPECT_TRUE(log.Contains(3, line)) << line;
}

// Changes one property at a time against the same baseline and undoes it before the next, so each
// difference has a single cause.
TEST_F(TextCtrl, EachRunIsDrawnWithItsOwnFormat)
{
    m_text->AddText(L"Plain ", L"Segoe UI", 13, false, orvel::ui::kInvalidColor);
    const auto link = m_text->AddText(L"LINK", L"Segoe UI", 13, true, kRed);
    const auto plain = RedArea(orvel::test::Render(*m_text));
    ASSERT_FALSE(plain.isEmpty());

    m_text->SetTextRangeUnderline(link, true);
    auto area = RedArea(orvel::test::Render(*m_text));
    EXPECT_GT(area.bottom(), plain.bottom()) << "the underline lies below the capitals";
    m_text->SetTextRangeUnderline(link, false);

    m_text->SetTextRangeWeight(link, orvel::ui::kFontWeightBold);
    area = RedArea(orvel::test::Render(*m_text));
    EXPECT_GT(area.width(), plain.width());
    m_text->SetTextRangeWeight(link, orvel::ui::kFontWeightNormal);

    m_text->SetTextRangeFontSize(link, 26);
    area = RedArea(orvel::test::Render(*m_text));
    // Doubling the size from 13 to 26 should about double the height; one and a half times leaves
    // room for rounding and the tight red box.
    EXPECT_GT(area.height(), plain.height() * 3 / 2);
    // The blank space before the first letter grows with its size, so the left edge may move
    // slightly. A reformatted first run would shift it much further.
    EXPECT_NEAR(area.left(), plain.left(), 4) << "the runs before it keep their format";
}
