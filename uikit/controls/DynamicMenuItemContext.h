// The role of an item of a strip control; the controls lay items out by it.
#pragma once

enum DynamicMenuItemContext : int {
    DMIC_MENU_BUTTON = 0,
    DMIC_BACK_BUTTON = 1,
    DMIC_SELECT_BUTTON = 2,
    DMIC_TOOLBAR_BUTTON = 3,
    DMIC_CLOSE_BUTTON = 4,
    DMIC_MAXIMIZE_BUTTON = 5,
    DMIC_RESTORE_BUTTON = 6,
    DMIC_MINIMIZE_BUTTON = 7,
    DMIC_MENU_SEPARATOR = 8,
    DMIC_TOOLBAR_SEPARATOR = 9,
};
