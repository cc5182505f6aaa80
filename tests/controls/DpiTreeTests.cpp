// Every control learns its DPI from the layer: the DPI of the monitor its
// window is on, told to the whole window tree by WM_APP + 35. A tree set up at
// 96 dpi and then moved to 144 and 120 dpi follows with every size.
#include <cmath>

#include <gtest/gtest.h>

#include "platform/ui/Dpi.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Screens.h"
#include "tests/controls/ControlsTestSupport.h"
#include "uikit/controls/CDynamicCaptionCtrl.h"
#include "uikit/controls/CDynamicMenuCtrl.h"
#include "uikit/controls/CEditWithClear.h"
#include "uikit/controls/CSearchEditCtrl.h"
#include "uikit/controls/CTextCtrl.h"

using orvel::test::RecordingParent;
using orvel::test::ScopedMonitorDpi;
using orvel::ui::Scale;

namespace {

TEST(DpiTree, EveryControlFollowsTheDpiItsWindowIsTold)
{
    ScopedMonitorDpi monitor(96);
    RecordingParent page;
    page.resize(900, 600);
    auto* caption = new CDynamicCaptionCtrl(&page);
    auto* menu = new CDynamicMenuCtrl(&page);
    auto* search = new CSearchEditCtrl(&page);
    auto* edit = new CEditWithClear(&page);
    auto* text = new CTextCtrl(&page);
    caption->SubclassWindow();
    menu->SubclassWindow();
    search->OnInitControl();
    edit->OnInitControl();
    edit->setText(QStringLiteral("x"));
    text->SubclassWindow();
    ASSERT_TRUE(menu->AddMenuButton(1, 0, 0, 0, 0));
    caption->SetDpi(96);
    menu->SetDpi(96);
    ASSERT_EQ(caption->height(), 80);

    struct Case {
        float dpi;
        int icon;  // the edit boxes' icon side for the DPI's band
    };
    for (const auto& c : {Case{144, 36}, Case{120, 30}, Case{96, 24}}) {
        SCOPED_TRACE(c.dpi);
        orvel::ui::SetScreenSource(orvel::ui::ScriptedScreens::Single(1920, 1080, c.dpi));
        orvel::ui::SendDpiToWindowTree(&page);

        EXPECT_EQ(caption->GetDpi(), c.dpi);
        EXPECT_EQ(caption->height(), Scale(80, c.dpi));
        EXPECT_EQ(caption->GetDpiAwareButtonFontSize(), std::floor(17.5f * c.dpi / 96.0f + 0.5f));
        EXPECT_EQ(caption->GetTooltipFontHeight(), -Scale(12, c.dpi));
        EXPECT_EQ(menu->width(), Scale(242, c.dpi));
        EXPECT_EQ(menu->geometry().top(), Scale(80, c.dpi));
        std::shared_ptr<CDynamicMenuItem> button;
        ASSERT_TRUE(menu->FindItem(1, button));
        EXPECT_EQ(button->m_rect.Height(), Scale(20, c.dpi) + menu->GetDpiAwareLargeIconSize());

        const int pixels = orvel::ui::PointsToPixels(13, c.dpi);
        EXPECT_EQ(search->GetFont().pixelSize(), pixels);
        EXPECT_EQ(search->font().pixelSize(), pixels);
        EXPECT_EQ(search->GetSearchIcon().width(), c.icon);
        EXPECT_EQ(search->GetBrowseButtonWidth(), c.icon + 2);
        EXPECT_EQ(edit->font().pixelSize(), pixels);
        EXPECT_EQ(edit->GetBrowseButtonImage().width(), c.icon);
        EXPECT_EQ(edit->GetBrowseButtonWidth(), c.icon + 2);
        EXPECT_EQ(text->GetDpi(), c.dpi);
    }
    const auto& told = page.sent.back();
    EXPECT_EQ(told.message, orvel::ui::kWmDpiChanged);
    EXPECT_EQ(told.wParam, (96u << 16) | 96u) << "both halves of wParam";
}

TEST(DpiTree, PointSizesBecomePixelsAtTheWindowsDpi)
{
    EXPECT_EQ(orvel::ui::PointsToPixels(13, 96), 17);
    EXPECT_EQ(orvel::ui::PointsToPixels(13, 120), 22);
    EXPECT_EQ(orvel::ui::PointsToPixels(13, 144), 26);
}

// A control is attached right after it is made in its parent. One shown
// without that stops a debug build; any other build attaches it then, so that
// it is never an empty control.
TEST(Attach, AControlShownBeforeItWasAttachedIsAttachedThen)
{
    ScopedMonitorDpi monitor(120);
    RecordingParent page;
    page.resize(900, 600);
    auto* caption = new CDynamicCaptionCtrl(&page);
    auto* menu = new CDynamicMenuCtrl(&page);
    auto* search = new CSearchEditCtrl(&page);
    auto* edit = new CEditWithClear(&page);
    auto* text = new CTextCtrl(&page);
#ifdef NDEBUG
    page.show();
    EXPECT_TRUE(caption->HasWindow());
    EXPECT_TRUE(menu->HasWindow());
    EXPECT_TRUE(text->HasWindow());
    EXPECT_EQ(text->GetDpi(), 120.0f);
    EXPECT_EQ(search->font().pixelSize(), orvel::ui::PointsToPixels(13, 120));
    EXPECT_TRUE(search->IsBrowseButtonEnabled());
    EXPECT_EQ(edit->font().pixelSize(), orvel::ui::PointsToPixels(13, 120));
    EXPECT_TRUE(edit->IsWatchingPresses());
#else
    EXPECT_DEATH(page.show(), "attached right after");
    (void)caption, (void)menu, (void)search, (void)edit, (void)text;
#endif
}

}  // namespace
