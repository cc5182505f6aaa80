/*
 * These tests drive the search box and the clearable edit box with synthetic key, mouse and focus
 * events, then check the outcome from outside. A recording parent stands in for the page, so its
 * list of sent messages shows what a box reported and how often, while the button image, button
 * width and rendered pixels show its visible state. In each test the monitor DPI is set before a
 * box is made, and OnInitControl runs before its icons, button or messages are examined.
 */
#include <gtest/gtest.h>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include "tests/controls/ControlsTestSupport.h"
#include "uikit/controls/CEditWithClear.h"
#include "uikit/controls/CSearchEditCtrl.h"
#include "uikit/mfcext/OrvelAppMessages.h"

using orvel::test::RecordingParent;
using orvel::test::ScopedMonitorDpi;
using orvel::test::SentMessage;

namespace {

QImage LibraryIcon(unsigned id)
{
    // The resource path ends in a bare number with no file extension, so the format is named
    // explicitly.
    return QImage(QString(":/orvel/OrvelControls/ICON/%1").arg(id), "PNG");
}

const SentMessage kSearchChanged{WM_ORVEL_SEARCH_CHANGED, 0, 0};
const SentMessage kAccepted{WM_ORVEL_EDIT_ACCEPTED, 0, 0};
const SentMessage kCancelled{WM_ORVEL_EDIT_CANCELLED, 0, 0};

void ClickButton(CEditBrowseBase& box)
{
    // A failed ASSERT leaves only this helper: the calling test runs on and fails at its own
    // expectations too.
    ASSERT_FALSE(box.BrowseButtonRect().isEmpty());
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, box.BrowseButtonRect().center());
}

}  // namespace

TEST(SearchEdit, IconsAndButtonWidthFollowTheDpi)
{
    // The button is two pixels wider than its icon, as in 24 and 26 at 96 dpi. Icon sizes go by
    // DPI band and not by plain scaling: 168 dpi takes the 48 pixel icon, where 24 * 168 / 96
    // would give 42.
    struct Case {
        float dpi;
        unsigned search, clear;
        int size, emptyButtonWidth;
    };
    const Case cases[] = {
        {96, 4014, 4004, 24, 26}, {120, 4015, 4005, 30, 32}, {144, 4016, 4007, 36, 38}, {168, 4017, 4006, 48, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        // Each pass gets its own monitor and parent. The parent, declared later, is destroyed
        // first and takes the box with it, so no window outlives the DPI it was set up for.
        ScopedMonitorDpi monitor(c.dpi);
        RecordingParent parent;
        auto* box = new CSearchEditCtrl(&parent);
        box->OnInitControl();
        // A missing resource loads as a null QImage, and two null images compare equal, so without
        // this check the icon comparison below could pass with nothing loaded.
        ASSERT_FALSE(box->GetSearchIcon().isNull());
        EXPECT_EQ(box->GetSearchIcon(), LibraryIcon(c.search));
        EXPECT_EQ(box->GetClearIcon(), LibraryIcon(c.clear));
        EXPECT_EQ(box->GetClearIcon().width(), c.size);
        EXPECT_TRUE(box->IsBrowseButtonEnabled());
        EXPECT_EQ(box->GetBrowseButtonWidth(), c.emptyButtonWidth);
    }
}

TEST(SearchEdit, EveryChangeOfTheTextIsReportedAndSwitchesTheIcon)
{
    ScopedMonitorDpi monitor(96);
    RecordingParent parent;
    parent.resize(300, 60);
    auto* box = new CSearchEditCtrl(&parent);
    box->setGeometry(10, 10, 200, 30);
    box->OnInitControl();
    parent.show();
    EXPECT_EQ(box->GetBrowseButtonImage(), box->GetSearchIcon());

    QTest::keyClicks(box, "a");
    // The whole list is compared, so a second report for the same keystroke would fail as well.
    EXPECT_EQ(parent.sent, std::vector<SentMessage>{kSearchChanged});
    EXPECT_EQ(box->GetBrowseButtonImage(), box->GetClearIcon());

    ClickButton(*box);
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_EQ(parent.sent, (std::vector<SentMessage>{kSearchChanged, kSearchChanged}));
    EXPECT_EQ(box->GetBrowseButtonImage(), box->GetSearchIcon());
    EXPECT_TRUE(box->IsBrowseButtonEnabled()) << "the search box always has its button";

    // A change made by code is reported just like typing, which makes this the third message after
    // the keystroke and the clearing click.
    box->setText("room");
    EXPECT_EQ(parent.sent.size(), 3u);
    EXPECT_EQ(box->GetBrowseButtonImage(), box->GetClearIcon());

    // The button shows the icon centred on the back colour.
    box->SetBackColor(orvel::ui::Rgb(0, 255, 0));
    const auto image = orvel::test::Render(*box);
    const auto button = box->BrowseButtonRect();
    // At 96 dpi a 24 pixel icon centred in a 26 pixel button leaves one column free on each side,
    // so the leftmost column must show the back colour.
    EXPECT_EQ(image.pixelColor(button.left(), button.top() + 1), QColor(0, 255, 0));
}

// Pixels of the text area, right of where the caret stands, that are not the box's background.
int CuePixels(CEditBrowseBase& box)
{
    const QImage image = orvel::test::Render(box);
    const QColor back = box.palette().color(QPalette::Base);
    int count = 0;
    // The margins keep the frame, the caret and the button out of the count, leaving only the cue
    // or typed text to differ from the background.
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 12; x < box.BrowseButtonRect().left() - 2; ++x)
            count += image.pixelColor(x, y) != back;
    return count;
}

// The cue shows while the box is empty; asked to, it also hides while the box
// has the focus, and comes back with the focus elsewhere.
TEST(SearchEdit, TheCueHidesWhileTheBoxHasTheFocusWhenAskedTo)
{
    ScopedMonitorDpi monitor(96);
    // The flag is the second argument of SetCueBanner: false hides the cue on focus, true keeps it
    // until there is text.
    for (const bool showWhenFocused : {false, true}) {
        SCOPED_TRACE(showWhenFocused);
        RecordingParent parent;
        parent.resize(320, 100);
        auto* box = new CSearchEditCtrl(&parent);
        box->setGeometry(10, 10, 260, 30);
        auto* other = new QPushButton("Other", &parent);
        other->setGeometry(10, 50, 80, 30);
        box->OnInitControl();
        box->SetCueBanner("Search computers", showWhenFocused);
        parent.show();
        // Qt gives keyboard focus only within the active window, so without this the hasFocus
        // checks would fail.
        QApplication::setActiveWindow(&parent);
        other->setFocus();
        ASSERT_FALSE(box->hasFocus());
        const int unfocused = CuePixels(*box);
        EXPECT_GT(unfocused, 30) << "the cue is drawn";

        box->setFocus();
        ASSERT_TRUE(box->hasFocus());
        EXPECT_EQ(CuePixels(*box) > 30, showWhenFocused);
        // Typing and erasing one character empties the box while it keeps the focus, so the cue
        // must be decided again without any focus change.
        QTest::keyClicks(box, "x");
        QTest::keyClick(box, Qt::Key_Backspace);
        EXPECT_EQ(CuePixels(*box) > 30, showWhenFocused) << "emptied while focused";

        other->setFocus();
        EXPECT_EQ(CuePixels(*box), unfocused);
        EXPECT_EQ(box->GetCueBanner(), "Search computers");
    }
}

TEST(EditWithClear, TheButtonShowsOnlyWithTextAndEmptiesTheBox)
{
    ScopedMonitorDpi monitor(120);
    RecordingParent parent;
    parent.resize(300, 60);
    auto* box = new CEditWithClear(&parent);
    box->setGeometry(10, 10, 200, 30);
    box->OnInitControl();
    parent.show();
    EXPECT_FALSE(box->IsBrowseButtonEnabled());

    QTest::keyClicks(box, "ab");
    ASSERT_TRUE(box->IsBrowseButtonEnabled());
    EXPECT_EQ(box->GetBrowseButtonImage(), LibraryIcon(4005));
    EXPECT_EQ(box->GetBrowseButtonWidth(), 32);

    ClickButton(*box);
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_FALSE(box->IsBrowseButtonEnabled());
    // Unlike the search box, this one reports neither typing nor clearing, and a press on its own
    // button does not count as a press outside.
    EXPECT_TRUE(parent.sent.empty());
}

TEST(EditWithClear, EnterAcceptsAndEscapeCancelsWithoutReachingTheDialog)
{
    ScopedMonitorDpi monitor(96);
    RecordingParent parent;
    auto* dialog = new QDialog(&parent);
    // The box's own parent records; the dialog around it must not see the keys.
    auto* page = new RecordingParent;
    // Reparenting makes the page a child of the dialog, which then owns it, and it has to happen
    // before the dialog is shown so that both appear together.
    page->setParent(dialog);
    auto* box = new CEditWithClear(page);
    auto* defaultButton = new QPushButton("OK", dialog);
    // A default button is what QDialog clicks on Enter, so a key that got past the box would show
    // up in defaultClicks.
    defaultButton->setDefault(true);
    int defaultClicks = 0;
    QObject::connect(defaultButton, &QPushButton::clicked, [&] { ++defaultClicks; });
    box->OnInitControl();
    dialog->show();
    box->setText("name");

    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter);
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(page->sent, (std::vector<SentMessage>{kAccepted, kAccepted, kCancelled}));
    EXPECT_EQ(defaultClicks, 0);
    EXPECT_TRUE(dialog->isVisible()) << "Escape did not cancel the dialog";
    EXPECT_EQ(box->text(), "name");
}

TEST(EditWithClear, EachBoxReportsPressesOutsideItselfToItsOwnParent)
{
    ScopedMonitorDpi monitor(96);
    RecordingParent first, second;
    for (auto* parent : {&first, &second})
        parent->resize(300, 100);
    // Inside or outside is a matter of screen position: the windows lie apart.
    second.move(400, 300);
    auto* firstBox = new CEditWithClear(&first);
    auto* other = new QPushButton("Other", &first);
    other->setGeometry(10, 50, 80, 30);
    auto* secondBox = new CEditWithClear(&second);
    firstBox->OnInitControl();
    secondBox->OnInitControl();
    first.show();
    second.show();

    // One press reaches both boxes' parents, although the second box is in another window.
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(first.sent, std::vector<SentMessage>{kAccepted});
    EXPECT_EQ(second.sent, std::vector<SentMessage>{kAccepted});

    // A press in a box is outside only the other box.
    QTest::mouseClick(secondBox, Qt::LeftButton);
    EXPECT_EQ(first.sent.size(), 2u);
    EXPECT_EQ(second.sent.size(), 1u);

    // Hidden, a box watches nothing; destroyed, it leaves nothing behind.
    firstBox->hide();
    EXPECT_FALSE(firstBox->IsWatchingPresses());
    // Deleting the box takes it out of its parent's children, so the parent does not delete it
    // again later.
    delete secondBox;
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(first.sent.size(), 2u);
    EXPECT_EQ(second.sent.size(), 1u);

    // Showing the box again resumes the watching, so the count goes from 2 to 3.
    firstBox->show();
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(first.sent.size(), 3u);
}

