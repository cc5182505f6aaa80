/*
 * Checks a button's colours, focus mark, hover messages and Enter key by sending it Qt events
 * directly and reading back pixels, recorded messages or click counts. Each state has its own fill
 * and border colour, so a single pixel tells which set was painted. The fixture's parent is a
 * SentRecorder, which collects what the button reports; the keyboard test uses a dialog of its own
 * instead.
 */
#include <gtest/gtest.h>
#include <QtGui/QEnterEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include "tests/mfcext/MfcextTestSupport.h"
#include "uikit/mfcext/CHoverButton.h"
#include "uikit/mfcext/OrvelAppMessages.h"

using orvel::ui::Rgb;

namespace {

const QColor kNormalFill(10, 10, 10), kNormalBorder(20, 20, 20);
const QColor kHoverFill(30, 30, 30), kHoverBorder(40, 40, 40);
const QColor kPushedFill(50, 50, 50), kPushedBorder(60, 60, 60);
const QColor kDisabledFill(70, 70, 70), kDisabledBorder(80, 80, 80);
const QColor kFocusNormal(200, 0, 0), kFocusHover(0, 200, 0);

const orvel::ui::Color kWhite = orvel::ui::Rgb(255, 255, 255);

orvel::ui::Color ToColor(QColor c)
{
    return Rgb(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
}

void Enter(QWidget& widget)
{
    // sendEvent delivers at once, so the button has handled the event when this helper returns,
    // with no real pointer involved.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&widget, &enter);
}

void Leave(QWidget& widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
}

class HoverButton : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_parent.resize(100, 60);
        // Owned by m_parent as its Qt child, and deleted with it.
        m_button = new CHoverButton(&m_parent);
        m_button->setGeometry(0, 0, 40, 20);
        // Only the normal colours are given here; tests add the sets they need.
        m_button->SetColors(ToColor(kNormalFill), ToColor(kNormalBorder), kWhite);
    }

    orvel::test::SentRecorder m_parent;
    CHoverButton* m_button = nullptr;
};

}  // namespace

TEST_F(HoverButton, PaintsTheColoursOfItsStateFallingBackWhereAStateHasNone)
{
    // hover, pushed and disabled describe the button's state; the three ...Set flags say which
    // optional colours it was given. Pushed colours count only while hovering and fall back to
    // hover, hover falls back to normal, and disabled falls back to whichever of these two
    // applies.
    struct Case {
        const char* state;
        bool hover, pushed, disabled, pushedSet, hoverSet, disabledSet;
        QColor fill, border;
    };
    const std::vector<Case> cases = {
        {"normal", false, false, false, true, true, true, kNormalFill, kNormalBorder},
        {"hover", true, false, false, true, true, true, kHoverFill, kHoverBorder},
        {"pushed", true, true, false, true, true, true, kPushedFill, kPushedBorder},
        {"pushed without pushed colours", true, true, false, false, true, true, kHoverFill, kHoverBorder},
        {"pushed without hovering", false, true, false, true, true, true, kNormalFill, kNormalBorder},
        {"disabled", false, false, true, true, true, true, kDisabledFill, kDisabledBorder},
        {"disabled without disabled colours", false, false, true, true, true, false, kNormalFill, kNormalBorder},
        {"disabled and hovering without disabled colours", true, false, true, true, true, false, kHoverFill,
         kHoverBorder},
        {"hover without hover colours", true, false, false, true, false, true, kNormalFill, kNormalBorder},
    };
    for (const auto& c : cases) {
        // A new button for each case, so that colours set for one case can't hide a missing
        // fallback in the next. It is destroyed before m_parent and so leaves the parent's child
        // list by itself.
        CHoverButton button(&m_parent);
        button.setGeometry(0, 0, 40, 20);
        button.SetColors(ToColor(kNormalFill), ToColor(kNormalBorder), kWhite);
        if (c.hoverSet)
            button.SetColorsHover(ToColor(kHoverFill), ToColor(kHoverBorder), kWhite);
        if (c.pushedSet)
            button.SetColorsPushed(ToColor(kPushedFill), ToColor(kPushedBorder), kWhite);
        if (c.disabledSet)
            button.SetColorsDisabled(ToColor(kDisabledFill), ToColor(kDisabledBorder), kWhite);
        if (c.hover)
            Enter(button);
        // setDown changes only the pressed look and emits no click. Enter was sent before this,
        // while the button was still enabled.
        button.setDown(c.pushed);
        button.setEnabled(!c.disabled);

        const auto image = orvel::test::Render(button);
        // The button is 40 by 20: (20, 10) is its middle, and (0, 0) and (39, 19) are opposite
        // corners, so the border is checked on all four sides' ends.
        EXPECT_EQ(image.pixelColor(20, 10), c.fill) << c.state;
        EXPECT_EQ(image.pixelColor(0, 0), c.border) << c.state;
        EXPECT_EQ(image.pixelColor(39, 19), c.border) << c.state;
    }
}

TEST_F(HoverButton, AFocusedButtonShowsADottedMarkTwoPixelsInside)
{
    m_button->SetColorsHover(ToColor(kHoverFill), ToColor(kHoverBorder), kWhite);
    m_parent.show();
    // A widget has focus only in the active window; otherwise setFocus merely picks the widget for
    // later.
    QApplication::setActiveWindow(&m_parent);
    m_button->setFocus();
    ASSERT_TRUE(m_button->hasFocus());

    auto image = orvel::test::Render(*m_button);
    // x = 10 is one of the dotted columns (2, 4, ... 10) on the mark's top row, so a mark drawn
    // too early would show here.
    EXPECT_EQ(image.pixelColor(10, 2), kNormalFill) << "no mark before focus colours are set";

    m_button->SetColorsFocus(ToColor(kFocusNormal), ToColor(kFocusHover), orvel::ui::Rgb(0, 0, 0));
    image = orvel::test::Render(*m_button);
    // Every other pixel along the mark's top edge.
    EXPECT_EQ(image.pixelColor(2, 2), kFocusNormal);
    // The gap between two dots keeps the fill, and so does (1, 1), which lies between border and
    // mark.
    EXPECT_EQ(image.pixelColor(3, 2), kNormalFill);
    EXPECT_EQ(image.pixelColor(4, 2), kFocusNormal);
    EXPECT_EQ(image.pixelColor(1, 1), kNormalFill);

    // Hovering changes both the fill and the mark, which now takes the second focus colour.
    Enter(*m_button);
    image = orvel::test::Render(*m_button);
    EXPECT_EQ(image.pixelColor(2, 2), kFocusHover);
}

TEST_F(HoverButton, TellsItsParentWhenTheMouseEntersAndLeaves)
{
    Enter(*m_button);
    EXPECT_TRUE(m_button->IsHovering());
    // The second Enter and the second Leave repeat the current state and must send nothing: four
    // events, two messages.
    Enter(*m_button);
    Leave(*m_button);
    EXPECT_FALSE(m_button->IsHovering());
    Leave(*m_button);

    const std::vector<std::pair<unsigned, std::uintptr_t>> expected = {{WM_ORVEL_HOVER_ENTER, 0},
                                                                       {WM_ORVEL_HOVER_LEAVE, 0}};
    EXPECT_EQ(m_parent.sent, expected);
}

TEST(HoverButtonKeys, EnterClicksTheFocusedButtonNotTheDialogsDefault)
{
    QDialog dialog;
    auto* hover = new CHoverButton(&dialog);
    auto* other = new QPushButton("Default", &dialog);
    other->setDefault(true);
    int hoverClicks = 0, otherClicks = 0;
    QObject::connect(hover, &QPushButton::clicked, [&] { ++hoverClicks; });
    QObject::connect(other, &QPushButton::clicked, [&] { ++otherClicks; });

    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Key_Return is the main key and Key_Enter the one on the keypad; both must click.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(hover, &press);
        // A key press left unaccepted would go on to the dialog, and QDialog would click its
        // default button.
        EXPECT_TRUE(press.isAccepted());
    }
    // This event carries Key_A, a key that must not click, so the count stays at 2.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(hover, &space);
    // Lets queued events run, so that a click arriving late would be counted too.
    QApplication::processEvents();
    EXPECT_EQ(hoverClicks, 2);
    EXPECT_EQ(otherClicks, 0);
}
