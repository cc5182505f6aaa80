/*
 * Builds the teacher's ribbon and fits its icons, control sizes and font to the monitor's DPI.
 * CreateRibbonLayout makes the tab, its groups and the help button; UpdateDpiAwareResources then
 * looks these up by id, so it has an effect on them only after the layout exists. Both work from
 * m_fDpi, which starts with the primary monitor's value and is replaced when a DPI change message
 * arrives. The image manager must be set before the icons are loaded.
 */
#include "teacher/ui/CTeacherRibbon.h"

#include <QtGui/QImage>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screens.h"
#include "teacher/ui/CTeacherImageManager.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/TeacherRibbonIds.h"

using namespace orvel::teacher::ribbon;
using orvel::ui::RibbonControl;
using orvel::ui::RibbonControlKind;
using orvel::ui::RibbonControlStyle;
using orvel::ui::RibbonGroup;

namespace {

// These sizes are unscaled and go through S() at each use. A value that is already scaled must not
// be passed to S() again.
constexpr int kButtonWidth = 54;
constexpr int kButtonHeight = 82;
constexpr int kHelpWidth = 30;
constexpr int kHelpHeight = 26;
constexpr int kFontHeight = 12;

void LogError(const char* text)
{
    orvel::log::Write(orvel::log::Error, text);
}

// A strip of the program's own pictures, cut into the cells of `ids`.
template <std::size_t N>
std::map<unsigned, QImage> LoadStripCells(unsigned stripId, const std::array<unsigned, N>& ids, int side)
{
    // A strip that cannot be loaded gives an empty map, so the ribbon is left without those icons
    // but the rest of the update goes on.
    QImage strip;
    if (!orvel::ui::LoadPngResource(stripId, strip))
        return {};
    // Pictures and commands are matched by position, so the order of `ids` and the order of the
    // pictures in the strip must change together.
    return orvel::ui::CutIconStrip(strip, std::vector<unsigned>(ids.begin(), ids.end()), side);
}

}  // namespace

// The window may open on another monitor than the primary one; OnMessage corrects the value when
// the DPI change is reported.
CTeacherRibbon::CTeacherRibbon(QWidget* parent) : orvel::ui::Ribbon(parent), m_fDpi(orvel::ui::GetPrimaryMonitorDpi())
{
}

CTeacherRibbon::~CTeacherRibbon() = default;

int CTeacherRibbon::S(int value) const
{
    return orvel::ui::Scale(value, m_fDpi);
}

void CTeacherRibbon::CreateRibbonLayout()
{
    // The system button shows its caption only; its picture (IDI_SYSTEM_BUTTON) is never drawn.
    AddSystemButton();

    auto* tab = AddTab(ID_TAB_HOME);
    SelectTab(ID_TAB_HOME);

    // `group` is reused for each group in turn. If one cannot be made, the helpers log its buttons
    // as failed and the remaining groups are still built.
    auto* group = AddGroup(tab, ID_GROUP_CLASS);
    _AddButtonToGroup(group, ID_CLASS_START_STOP, IDS_TIP_CLASS_START);

    group = AddGroup(tab, ID_GROUP_PRESENTATION);
    // The two ways to show the demo are popup items of the split button, not buttons of their own,
    // so they are added only if that button exists.
    if (auto* split = _AddSplitButtonToGroup(group)) {
        _AddButtonToSplitButton(split, ID_DEMO_FULL_SCREEN);
        _AddButtonToSplitButton(split, ID_DEMO_WINDOWED);
    }
    _AddButtonToGroup(group, ID_PRESENTATION_VIEW, IDS_TIP_LIVE_VIEW);

    group = AddGroup(tab, ID_GROUP_CONTROL);
    _AddButtonToGroup(group, ID_CONTROL_ATTENTION, IDS_TIP_ATTENTION);
    _AddButtonToGroup(group, ID_CONTROL_LOCK_WEB, IDS_TIP_LOCK_WEB);
    _AddButtonToGroup(group, ID_CONTROL_PUSH_A_LINK, IDS_TIP_PUSH_A_LINK);

    group = AddGroup(tab, ID_GROUP_STOP);
    _AddButtonToGroup(group, ID_STOP_ALL, IDS_TIP_STOP_ALL);

    group = AddGroup(tab, ID_GROUP_STUDENTS);
    _AddButtonToGroup(group, ID_DISMISS_STUDENTS, IDS_TIP_DISMISS);
    _AddButtonToGroup(group, ID_SHOW_CLASS_CODE, IDS_TIP_CLASS_CODE);

    // The help button stands outside the tab, so the pass over the tab's groups never reaches it.
    // That is why it gets its style and size here and has its own DPI update.
    if (auto* help = _AddButtonToRibbon()) {
        help->SetStyle(RibbonControlStyle::IconOnly);
        help->SetControlSize(S(kHelpWidth), S(kHelpHeight));
        _AttachHelpMenu(help);
    }
}

orvel::ui::RibbonSystemButton* CTeacherRibbon::AddSystemButton()
{
    // A second call returns the present button and leaves its colours alone.
    if (auto* existing = GetSystemButton())
        return existing;
    // The base class is named because this class's own method of the same name would otherwise
    // hide the version that takes an id.
    auto* button = orvel::ui::Ribbon::AddSystemButton(ID_SYSTEM_BUTTON);
    if (!button)
        return nullptr;
    using orvel::teacher::BrandedColor;
    button->SetColors(BrandedColor(L"BackstageTabText", orvel::ui::ColorFromRef(0xFFFFFF)),
                      BrandedColor(L"BackstageTabBack", orvel::ui::ColorFromRef(0x3FA984)),
                      BrandedColor(L"BackstageTabSelected", orvel::ui::ColorFromRef(0x3FC784)));
    return button;
}

RibbonControl* CTeacherRibbon::_AddButtonToGroup(RibbonGroup* group, unsigned id, unsigned stringId)
{
    // A null group and a failed AddControl end in the same check, so callers can pass on the
    // result of AddGroup untested.
    auto* control = group ? AddControl(group, id, RibbonControlKind::Button) : nullptr;
    if (!control) {
        LogError("CTeacherRibbon::_AddButtonToGroup - invalid pControl");
        return nullptr;
    }
    const auto text = orvel::ui::LoadResString(stringId);
    control->SetTooltip(text);
    control->SetDescription(text);
    control->SetControlSize(S(kButtonWidth), S(kButtonHeight));
    control->SetStyle(RibbonControlStyle::IconAndCaptionBelow);
    return control;
}

RibbonControl* CTeacherRibbon::_AddSplitButtonToGroup(RibbonGroup* group)
{
    // The id is fixed, unlike in _AddButtonToGroup: the DPI update looks for this one to set the
    // size of the popup's icons.
    auto* control = group ? AddControl(group, ID_PRESENTATION_DEMO, RibbonControlKind::SplitButton) : nullptr;
    if (!control) {
        LogError("CTeacherRibbon::_AddSplitButtonToGroup - invalid pControl");
        return nullptr;
    }
    const auto text = orvel::ui::LoadResString(IDS_TIP_DEMO);
    control->SetTooltip(text);
    control->SetDescription(text);
    control->SetControlSize(S(kButtonWidth), S(kButtonHeight));
    control->SetStyle(RibbonControlStyle::IconAndCaptionBelow);
    return control;
}

bool CTeacherRibbon::_AddButtonToSplitButton(RibbonControl* splitButton, unsigned id)
{
    // Only a control that already has a popup menu can take items; anything else is logged and
    // refused.
    if (!splitButton || !splitButton->GetPopupMenu()) {
        LogError("CTeacherRibbon::_AddButtonToSplitButton - invalid pControl");
        return false;
    }
    splitButton->AddPopupItem(id);
    return true;
}

RibbonControl* CTeacherRibbon::_AddButtonToRibbon()
{
    auto* control = AddRightAlignedControl(ID_HELP_POPUP, RibbonControlKind::PopupButton);
    if (!control)
        LogError("CTeacherRibbon::_AddButtonToRibbon - invalid pControl");
    return control;
}

void CTeacherRibbon::_AttachHelpMenu(RibbonControl* popup)
{
    // The first submenu of the help menu: the help page and About, captioned
    // by the language module.
    popup->SetMenu({{ID_HELP_PAGE, orvel::ui::LoadResString(ID_HELP_PAGE)},
                    {ID_HELP_ABOUT, orvel::ui::LoadResString(ID_HELP_ABOUT)}});
}

orvel::teacher::RibbonIconSet CTeacherRibbon::_GetDpiAwareIcons(float dpi)
{
    // Each row pairs an icon size with the strip drawn for it, because the size is also used to
    // cut the strip. The small size is half the large one, as in 48 and 24. Any other band takes
    // the 64 and 32 strips.
    switch (orvel::ui::BandOf(dpi)) {
    case orvel::ui::DpiBand::Dpi96: return {32, IDB_LARGE_96, 16, IDB_SMALL_96};
    case orvel::ui::DpiBand::Dpi120: return {40, IDB_LARGE_120, 20, IDB_SMALL_120};
    case orvel::ui::DpiBand::Dpi144: return {48, IDB_LARGE_144, 24, IDB_SMALL_144};
    default: return {64, IDB_LARGE_ABOVE, 32, IDB_SMALL_ABOVE};
    }
}

void CTeacherRibbon::UpdateDpiAwareResources()
{
    try {
        // One set is chosen and passed to all steps, so the loaded pictures and the sizes given to
        // the controls agree.
        const auto icons = _GetDpiAwareIcons(m_fDpi);
        _LoadDpiAwareIcons(icons);
        _UpdateDpiAwareTabControlsAttributes(icons.largeSize, icons.smallSize);
        _UpdateDpiAwareHelpButton(icons.smallSize);
        SetTextFont(L"Segoe UI", S(kFontHeight));
    }
    ORVEL_CATCH_ALL()
}

void CTeacherRibbon::_LoadDpiAwareIcons(const orvel::teacher::RibbonIconSet& icons)
{
    // Leaves before the old icons are removed, so without an image manager the ribbon keeps what
    // it had.
    if (!m_pImageManager) {
        LogError("CTeacherRibbon::_LoadDpiAwareIcons - invalid pImageManager");
        return;
    }
    RemoveAllIcons();
    SetLargeIcons(LoadStripCells(icons.largeStrip, kLargeIconCommands, icons.largeSize));
    SetSmallIcons(LoadStripCells(icons.smallStrip, kSmallIconCommands, icons.smallSize));
    // The image manager keeps its own copy of the large strip for drawing. It must get the same
    // strip and size as the ribbon, or its cells would not match.
    m_pImageManager->LoadIcons(icons.largeStrip, icons.largeSize);
}

void CTeacherRibbon::_UpdateDpiAwareTabControlsAttributes(int largeSize, int smallSize)
{
    const auto* tab = FindTab(ID_TAB_HOME);
    if (!tab) {
        LogError("CTeacherRibbon::_UpdateDpiAwareTabControlsAttributes - invalid pTab");
        return;
    }
    for (const auto& group : tab->GetGroups()) {
        for (auto* control : group->GetControls()) {
            const unsigned id = control->GetId();
            // Popup items have no button size of their own, and the help button is sized
            // separately. Ids outside the range of tab commands are left alone too.
            if (id < ID_FIRST_TAB_COMMAND || id > ID_LAST_TAB_COMMAND || id == ID_PRESENTATION_SCREENS ||
                id == ID_DEMO_FULL_SCREEN || id == ID_DEMO_WINDOWED || id == ID_HELP_POPUP)
                continue;
            control->SetIconSize(largeSize);
            // The size is worked out from the unscaled constants each time, so repeated DPI
            // changes do not add up rounding errors.
            control->SetControlSize(S(kButtonWidth), S(kButtonHeight));
            if (id == ID_PRESENTATION_DEMO)
                control->SetPopupIconSize(smallSize);
        }
    }
}

void CTeacherRibbon::_UpdateDpiAwareHelpButton(int smallSize)
{
    auto* help = FindRightAlignedControl(ID_HELP_POPUP);
    if (!help)
        return;
    help->SetIconSize(smallSize);
    // Replaces the size set in CreateRibbonLayout, which was scaled for the DPI at that time.
    help->SetControlSize(S(kHelpWidth), S(kHelpHeight));
}

std::intptr_t CTeacherRibbon::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (message == orvel::ui::kWmDpiChanged) {
        const float dpi = orvel::ui::DpiFromWParam(wParam);
        // An unusable value is ignored, and an unchanged one would only load the same strips
        // again. Either way the message counts as handled and does not reach the base class.
        if (dpi > 0 && dpi != m_fDpi) {
            // Must be stored before the update, which reads m_fDpi both to choose the strips and
            // to scale the sizes.
            m_fDpi = dpi;
            UpdateDpiAwareResources();
        }
        return 0;
    }
    return orvel::ui::Ribbon::OnMessage(message, wParam, lParam);
}
