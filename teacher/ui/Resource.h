// Resource ids of the teacher application: dialogs, their controls, strings,
// documents and pictures.
#pragma once

namespace orvel::teacher::res {

// Dialogs
constexpr unsigned IDD_CLASSROOM_PANEL = 9;
// A dialog's id also decides the numbers of its texts built in code, so changing one breaks the
// scheme described at the panel's labels.
constexpr unsigned IDD_ABOUTBOX = 109;
constexpr unsigned IDD_ABOUT_INFO = 111;
constexpr unsigned IDD_EULA = 113;
constexpr unsigned IDD_THIRD_PARTY = 216;
constexpr unsigned IDD_CLASS_CODE = 225;
constexpr unsigned IDD_PUSH_A_LINK = 231;

// Controls
constexpr int IDC_EDIT_CLASSROOM_NAME = 1002;
constexpr int IDC_EDIT_CLASSROOM_DESCRIPTION = 1004;
constexpr int IDC_CHECK_DEFAULT_CLASSROOM = 1006;
constexpr int IDC_CHECK_OPEN_ENROLLMENT = 1008;
constexpr int IDC_STATIC_PLACEHOLDER = 1037;  // the About box's page area; the name label of the panel
// Shares 1037 with IDC_STATIC_PLACEHOLDER. The two must stay in different dialogs, since a search
// by id within one could not tell them apart, and a switch with both as cases does not compile.
constexpr int IDC_STATIC_NAME = 1037;
constexpr int IDC_STATIC_DESCRIPTION = 1038;
constexpr int IDC_BUTTON_EULA = 1039;
constexpr int IDC_BUTTON_BACK = 1040;
constexpr int IDC_STATIC_PRODUCT = 1042;
constexpr int IDC_STATIC_BUILD = 1043;
constexpr int IDC_STATIC_INFO = 1044;
constexpr int IDC_STATIC_COPYRIGHT = 1045;
constexpr int IDC_STATIC_LOGO = 1047;
constexpr int IDC_RICHEDIT_EULA = 1052;
constexpr int IDC_BUTTON_THIRD_PARTY = 1053;
constexpr int IDC_STATIC_PAGE_TITLE = 1054;
// CThirdPartyDlg pairs this link with DialogPageAgreement; it is a different control from
// IDC_BUTTON_EULA.
constexpr int IDC_BUTTON_EULA_LINK = 1055;
constexpr int IDC_RICHEDIT_THIRD_PARTY = 1056;
constexpr int IDC_STATIC_CLASS_CODE = 1081;
constexpr int IDC_BUTTON_CLOSE_CLASS_CODE = 1082;
constexpr int IDC_EDIT_LINK = 1091;
constexpr int IDC_BUTTON_SEND_LINK = 1092;

// Strings of the language module
constexpr unsigned IDS_PAGE_CAPTION = 130;
// The ribbon's tooltip texts in TeacherRibbonIds.h lie in the same range, from 156 to 198, and
// fill some of the gaps here: 195 is taken there, 196 here. Check both lists before giving out a
// new number.
constexpr unsigned IDS_PAGE_NEW_CLASSROOM = 131;
constexpr unsigned IDS_CLASSROOM_NAME_EMPTY = 132;
constexpr unsigned IDS_CLASSROOM_NAME_EXISTS = 133;
constexpr unsigned IDS_CLASSROOM_CHANGE_DEFAULT = 134;
constexpr unsigned IDS_SEARCH_CUE = 136;
constexpr unsigned IDS_PAGE_SELECTION_COUNT = 138;
constexpr unsigned IDS_PAGE_REMOVE_QUESTION = 139;
constexpr unsigned IDS_PAGE_TITLE = 160;
constexpr unsigned IDS_COPYRIGHT_YEARS = 168;
constexpr unsigned IDS_COPYRIGHT_HOLDERS = 170;
constexpr unsigned IDS_ABOUT_PRODUCT_VERSION = 171;
constexpr unsigned IDS_ABOUT_BUILD = 172;
constexpr unsigned IDS_ABOUT_INFO = 177;
constexpr unsigned IDS_COPYRIGHT_SIGN = 178;
constexpr unsigned IDS_ABOUT_COPYRIGHT = 179;
constexpr unsigned IDS_TOOLTIP_TOGGLE_MENU = 180;
constexpr unsigned IDS_TOOLTIP_SELECT = 188;
constexpr unsigned IDS_TOOLTIP_MAXIMIZE = 189;
constexpr unsigned IDS_TOOLTIP_RESTORE = 190;
constexpr unsigned IDS_TOOLTIP_MINIMIZE = 191;
constexpr unsigned IDS_TOOLTIP_CLOSE = 192;
constexpr unsigned IDS_PUSH_LINK_CUE = 196;
// Branded strings
constexpr unsigned IDS_PRODUCT_NAME = 666;
// LoadBrandedString looks in the language module under the same number when there is no
// application object, so 666 and 667 must not be given to other strings there.
constexpr unsigned IDS_PRODUCT_EDITION = 667;

// Texts of the dialogs built in code
constexpr unsigned IDS_PANEL_NAME_LABEL = 40090;
// The numbers are 40000 plus ten times the dialog's id: IDD_CLASSROOM_PANEL is 9, so its texts
// start at 40090. That leaves ten numbers for each dialog; an eleventh text here would be 40100,
// the first number of a dialog with id 10.
constexpr unsigned IDS_PANEL_DESCRIPTION_LABEL = 40091;
constexpr unsigned IDS_PANEL_DEFAULT_CHECK = 40092;
constexpr unsigned IDS_PANEL_OPEN_ENROLLMENT_CHECK = 40093;
constexpr unsigned IDS_PANEL_SAVE = 40094;
constexpr unsigned IDS_PANEL_CANCEL = 40095;
// IDD_ABOUT_INFO is 111, which gives 41110; IDD_EULA, 113, gives 41130 in the same way.
constexpr unsigned IDS_INFO_EULA_BUTTON = 41110;
constexpr unsigned IDS_INFO_PRODUCT = 41111;
constexpr unsigned IDS_EULA_TITLE = 41130;
constexpr unsigned IDS_EULA_THIRD_PARTY_LINK = 41131;
constexpr unsigned IDS_EULA_BACK = 41132;
// The classroom manager page's own messages.
constexpr unsigned IDS_CLASSROOM_CREATE_FAILED = 42010;
constexpr unsigned IDS_CLASSROOM_UPDATE_FAILED = 42011;
// Follows from IDD_THIRD_PARTY, 216. CThirdPartyDlg takes this title and the two texts after it.
constexpr unsigned IDS_THIRD_PARTY_TITLE = 42160;
constexpr unsigned IDS_THIRD_PARTY_EULA_LINK = 42161;
constexpr unsigned IDS_THIRD_PARTY_BACK = 42162;
constexpr unsigned IDS_CLASS_CODE_TITLE = 42250;
constexpr unsigned IDS_CLASS_CODE_CLOSE = 42251;
// From IDD_PUSH_A_LINK, 231, as 42250 above comes from IDD_CLASS_CODE, 225.
constexpr unsigned IDS_PUSH_LINK_TITLE = 42310;
constexpr unsigned IDS_PUSH_LINK_LABEL = 42311;
constexpr unsigned IDS_PUSH_LINK_SEND = 42312;
constexpr unsigned IDS_PUSH_LINK_CANCEL = 42313;

// Documents of the language module, of type "Rtf" (HTML here)
constexpr unsigned IDR_RTF_EULA = 117;
// The document that CThirdPartyDlg shows in IDC_RICHEDIT_THIRD_PARTY.
constexpr unsigned IDR_RTF_THIRD_PARTY = 128;

// Pictures of the program
constexpr unsigned IDI_ABOUT_LOGO = 293;

}  // namespace orvel::teacher::res
