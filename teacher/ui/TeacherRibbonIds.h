// Ids of the main window's ribbon, its backstage and its status bar:
// commands, groups, texts and icon strips.
#pragma once

#include <array>

namespace orvel::teacher::ribbon {

// The system button, the tab, the backstage's page tab and the groups.
constexpr unsigned ID_SYSTEM_BUTTON = 5000;
constexpr unsigned ID_TAB_HOME = 5001;
constexpr unsigned ID_BACKSTAGE_PAGE = 5002;
constexpr unsigned ID_GROUP_CLASS = 5003;
constexpr unsigned ID_GROUP_PRESENTATION = 5004;
constexpr unsigned ID_GROUP_CONTROL = 5005;
constexpr unsigned ID_GROUP_STOP = 5006;
constexpr unsigned ID_GROUP_STUDENTS = 5007;

// Commands.
constexpr unsigned ID_CLASS_START_STOP = 32771;
constexpr unsigned ID_PRESENTATION_DEMO = 32772;
constexpr unsigned ID_PRESENTATION_VIEW = 32773;
constexpr unsigned ID_PRESENTATION_SCREENS = 32774;  // an icon cell only
constexpr unsigned ID_CONTROL_ATTENTION = 32775;
constexpr unsigned ID_CONTROL_LOCK_WEB = 32776;
constexpr unsigned ID_STOP_ALL = 32777;
constexpr unsigned ID_DISMISS_STUDENTS = 32778;
constexpr unsigned ID_COMPUTERS_PANE = 32779;  // no control: a key of the frame issues it
constexpr unsigned ID_DEMO_FULL_SCREEN = 32780;
constexpr unsigned ID_DEMO_WINDOWED = 32781;
constexpr unsigned ID_HELP_POPUP = 32782;
constexpr unsigned ID_SHOW_CLASS_CODE = 32783;
constexpr unsigned ID_CONTROL_PUSH_A_LINK = 32784;
constexpr unsigned ID_HELP_PAGE = 32793;
constexpr unsigned ID_HELP_ABOUT = 32794;
constexpr unsigned ID_FIRST_TAB_COMMAND = ID_CLASS_START_STOP;
constexpr unsigned ID_LAST_TAB_COMMAND = ID_CONTROL_PUSH_A_LINK;

// Tooltip and description texts of the controls.
constexpr unsigned IDS_TIP_CLASS_START = 156;
constexpr unsigned IDS_TIP_ATTENTION = 157;
constexpr unsigned IDS_TIP_LOCK_WEB = 158;
constexpr unsigned IDS_TIP_STOP_ALL = 161;
constexpr unsigned IDS_TIP_DISMISS = 162;
constexpr unsigned IDS_TIP_LIVE_VIEW = 164;
constexpr unsigned IDS_TIP_DEMO = 166;
constexpr unsigned IDS_TIP_CLASS_CODE = 195;
constexpr unsigned IDS_TIP_PUSH_A_LINK = 198;

// The help popup's menu in the language module.
constexpr unsigned IDR_HELP_MENU = 108;

// The system button's picture id (the button shows its caption only).
constexpr unsigned IDI_SYSTEM_BUTTON = 202;

// Icon strips of the program: large and small, by DPI band.
constexpr unsigned IDB_LARGE_96 = 215;
constexpr unsigned IDB_LARGE_120 = 212;
constexpr unsigned IDB_LARGE_144 = 213;
constexpr unsigned IDB_LARGE_ABOVE = 214;
constexpr unsigned IDB_SMALL_96 = 239;
constexpr unsigned IDB_SMALL_120 = 241;
constexpr unsigned IDB_SMALL_144 = 242;
constexpr unsigned IDB_SMALL_ABOVE = 240;

// The commands of the strips' cells, from left to right; the eleventh large
// cell belongs to no command.
inline constexpr std::array<unsigned, 12> kLargeIconCommands = {
    32771, 32772, 32773, 32774, 32775, 32776, 32784, 32777, 32778, 32779, 0, 32783};
inline constexpr std::array<unsigned, 3> kSmallIconCommands = {32781, 32780, 32782};

}  // namespace orvel::teacher::ribbon
