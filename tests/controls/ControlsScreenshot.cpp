// Shows a page of the custom controls in a top-level window on a real X
// server, at 96 and then (told by WM_APP + 35) at 144 DPI: the caption bar in
// select mode with a long caption, the side menu with a disabled item, the
// search box, the edit with a clear button, the rich-text static and a panel
// dialog with hover buttons. Saves what the server shows as
// controls-96dpi.png and controls-144dpi.png in the folder given, and checks
// known pixels of each; every failed check is printed and the exit code is 1.
// The monitors are scripted: nothing here reads the DPI of a real screen.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include <QtGui/QEnterEvent>
#include <QtGui/QPalette>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "platform/ui/AppBase.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/Screens.h"
#include "platform/ui/Window.h"
#include "uikit/controls/CDynamicCaptionCtrl.h"
#include "uikit/controls/CDynamicMenuCtrl.h"
#include "uikit/controls/CEditWithClear.h"
#include "uikit/controls/CSearchEditCtrl.h"
#include "uikit/controls/CTextCtrl.h"
#include "uikit/mfcext/COrvelWinApp.h"
#include "uikit/mfcext/CPanelDialog.h"

using orvel::ui::ColorFromRef;
using orvel::ui::Rect;
using orvel::ui::Scale;

namespace {

// Builds one page of controls, photographs it twice from the X server and measures the pictures.
// The scripted screens have to be installed before the page is constructed, because its
// constructor already asks for the DPI. SetUpControls then fills the controls, and Shoot grabs the
// page, saves it and passes the picture to CheckPicture, which compares pixels with the rectangles
// the controls report. For the second picture the same page is told 144 DPI and lays itself out
// again. Failed checks add up in g_failures, which main turns into the exit code.
class ShotApp : public COrvelWinApp {};

// The classroom manager page's commands and pictures.
constexpr unsigned kBack = 32795, kNewClassroom = 32802, kToggleMenu = 32804, kSelect = 32805, kLeaveSelect = 32806,
                   kSelectionCount = 32807, kRemoveSelected = 32808, kClose = 32809, kMaximize = 32810,
                   kMinimize = 32811, kRestore = 32812;

// QColor takes red, green, blue, while a colour ref keeps red in its low byte: 0x3FA984 is red
// 0x84, green 0xA9, blue 0x3F.
const QColor kMenuBack(0x84, 0xA9, 0x3F);     // 0x3FA984
// CheckPicture compares pixels with this exactly, so it must stay equal to the back colour
// SetUpControls gives the caption bar.
const QColor kCaptionBack(0x33, 0x33, 0x33);  // 0x333333
const QColor kTitleBack(0x1A, 0x1A, 0x1A);
const QColor kPageBack(0xF7, 0xF7, 0xF7);

// Sizes are for 96 DPI and go through Scale: at 144 DPI the page is 1350 by 900, which still fits
// the scripted monitor of 1920 by 1350.
constexpr int kPageWidth = 900, kPageHeight = 600;
constexpr int kContentLeft = 266;

// The data hooks are stubs that always succeed, since the panel is here for its looks and no data
// passes through it.
class ClassroomPanel : public CPanelDialog {
public:
    bool SetDataToDialog(const std::shared_ptr<CPanelDialogData>&) override { return true; }
    std::shared_ptr<CPanelDialogData> GetDataFromDialog() override { return std::make_shared<CPanelDialogData>(false); }
    bool ValidateDialogData() override { return true; }

    // Sets the geometry as well as the fonts, so one call fits the whole panel to the current DPI.
    // The base class goes first because the bold title is derived from the font() it leaves
    // behind. The label and the edit must exist by now, as both pointers are used unchecked.
    void SetDpiAwareFonts() override
    {
        CPanelDialog::SetDpiAwareFonts();
        QFont title = font();
        title.setBold(true);
        m_title->setFont(title);
        m_title->setGeometry(S(16), S(14), S(388), S(26));
        m_name->setGeometry(S(16), S(56), S(388), S(30));
        m_btnCancel.setGeometry(S(304), S(140), S(100), S(34));
        // At 96 DPI OK spans 194 to 294 and Cancel 304 to 404: a gap of 10, with Cancel ending
        // where the title and the edit end (16 + 388).
        m_btnOK.setGeometry(S(194), S(140), S(100), S(34));
    }

protected:
    void CreateControls() override
    {
        m_title = new QLabel("New classroom", this);
        // Keeps QLabel from guessing whether its text is rich text.
        m_title->setTextFormat(Qt::PlainText);
        m_name = new QLineEdit("Room 7", this);
        m_btnOK.setText("Save");
        m_btnCancel.setText("Cancel");
    }
    bool OnInitDialog() override
    {
        CPanelDialog::OnInitDialog();
        // As red, green, blue this is 0x94, 0xBC, 0x49, the colour CheckPicture counts to find the
        // hovered button. Change both together.
        const auto hover = ColorFromRef(0x49BC94);
        m_btnOK.SetColorsHover(hover, hover, ColorFromRef(0xE6E6E6));
        SetDpiAwareFonts();
        return true;
    }

private:
    // Asks for the DPI at each call, so a new layout after a DPI change uses the new value.
    int S(int value) const { return Scale(value, GetDpi()); }
    QLabel* m_title = nullptr;
    QLineEdit* m_name = nullptr;
};

// The page: lays its children out again whenever it is told a DPI.
class Page : public orvel::ui::Window {
public:
    Page()
    {
        setWindowTitle("Orvel Teacher");
        setAutoFillBackground(true);
        QPalette colors = palette();
        colors.setColor(QPalette::Window, kPageBack);
        setPalette(colors);
        caption = new CDynamicCaptionCtrl(this);
        menu = new CDynamicMenuCtrl(this);
        search = new CSearchEditCtrl(this);
        edit = new CEditWithClear(this);
        text = new CTextCtrl(this);
        // Comes last because Layout uses the child pointers set just above. It places the search
        // box, the edit, the text and the panel, but not the caption bar or the menu.
        Layout(orvel::ui::GetWindowMonitorDpi(this));
    }

    // The page lays itself out before the base class sees the message, and the message is passed
    // on in either case.
    std::intptr_t OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == orvel::ui::kWmDpiChanged)
            Layout(orvel::ui::DpiFromWParam(wParam));
        return orvel::ui::Window::OnMessage(message, wParam, lParam);
    }

    void Layout(float dpi)
    {
        auto s = [dpi](int v) { return Scale(v, dpi); };
        // A fixed size keeps the window manager from resizing the page, whose size the picture
        // must match.
        setFixedSize(s(kPageWidth), s(kPageHeight));
        search->setGeometry(s(kContentLeft), s(100), s(300), s(30));
        edit->setGeometry(s(kContentLeft), s(146), s(300), s(30));
        text->setGeometry(s(kContentLeft), s(194), s(600), s(46));
        panel.setGeometry(s(kContentLeft), s(260), s(420), s(190));
    }

    CDynamicCaptionCtrl* caption;
    CDynamicMenuCtrl* menu;
    CSearchEditCtrl* search;
    CEditWithClear* edit;
    CTextCtrl* text;
    ClassroomPanel panel;
};

int g_failures = 0;

// Records a failure and carries on, so one run reports all the broken checks of both pictures.
void Check(bool ok, const std::string& what)
{
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what.c_str());
        ++g_failures;
    }
}

// The result is in the control's own pixels. An unknown id gives an empty rectangle at 0, which
// makes the checks built on it fail instead of crash.
Rect ItemRect(const CDynamicD2DCtrl& control, unsigned id)
{
    std::shared_ptr<CDynamicMenuItem> item;
    return control.FindItem(id, item) ? item->m_rect : Rect{};
}

// The rectangle of `r`, given in `widget`'s pixels, in the page's.
Rect OnPage(const QWidget& widget, const Rect& r)
{
    const QPoint origin = widget.mapTo(widget.window(), QPoint(0, 0));
    return {r.left + origin.x(), r.top + origin.y(), r.right + origin.x(), r.bottom + origin.y()};
}

// The bounding box of the pixels for which `ink` holds; empty when none.
Rect InkBox(const QImage& image, const Rect& area, const std::function<bool(QColor)>& ink)
{
    // Starts inside out, so the first ink pixel sets all four edges. Right and bottom are
    // exclusive: a lone pixel at (3, 4) gives 3, 4, 4, 5. Without ink, left stays at or beyond
    // right and the result is empty.
    Rect box{area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (ink(image.pixelColor(x, y))) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box.left < box.right ? box : Rect{};
}

// Tells how bright the strongest stroke in an area is. White text or icons reach 255, while the
// bare menu background has a red of 0x84, or 132. An empty area gives 0.
int MaxRed(const QImage& image, const Rect& area)
{
    int red = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            red = std::max(red, image.pixelColor(x, y).red());
    return red;
}

// Accepts white ink and rejects the caption's background of 51 per channel. Faint edge pixels of
// smoothed text fall below the limit as well.
bool Light(QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }

// Each control is initialised before it gets its contents, and items are added before their text,
// gaps or state are set by id.
void SetUpControls(Page& page)
{
    auto& caption = *page.caption;
    auto& menu = *page.menu;
    caption.SubclassWindow();
    menu.SubclassWindow();
    page.search->OnInitControl();
    page.search->setPlaceholderText("Search");
    page.edit->OnInitControl();
    page.edit->setText("Room 7");
    page.text->SubclassWindow();
    // Created hidden from the checks' point of view: main shows it once the page itself is on the
    // screen.
    page.panel.Create(&page);

    caption.SetBackColor(ColorFromRef(0x333333), false);
    caption.SetTextColor(ColorFromRef(0xFFFFFF), false);
    caption.SetTitleBackColor(ColorFromRef(0x1A1A1A), false);
    caption.SetTitleText(L"Orvel Teacher", false);
    // Long on purpose: it has to be shortened to stay clear of the toolbar, which CheckPicture
    // measures.
    caption.SetCaptionText(L"Classrooms of the science department, second floor, room 204 and the library annex",
                           false);
    Check(caption.AddBackButton(kBack, 245, 258, 270, 282), "back button images");
    Check(caption.AddSelectButton(kSelect, 254, 267, 279, 291), "select button images");
    Check(caption.AddToolbarButton(kRemoveSelected, 247, 260, 272, 284, false), "remove button images");
    // Added without pictures; its text follows below through SetItemText.
    Check(caption.AddToolbarButton(kSelectionCount, false), "count item");
    caption.AddToolbarSeparator(false);
    Check(caption.AddToolbarButton(kLeaveSelect, false), "leave item");
    Check(caption.AddCloseButton(kClose, 232, 294, 295, 295), "close button images");
    Check(caption.AddMaximizeButton(kMaximize, 233, 296, 297, 297), "maximize button images");
    Check(caption.AddRestoreButton(kRestore, 235, 300, 301, 301), "restore button images");
    Check(caption.AddMinimizeButton(kMinimize, 234, 298, 299, 299), "minimize button images");
    caption.SetItemText(kSelectionCount, L"2 selected", false);
    caption.SetItemGapsSize(kSelectionCount, {48, 5}, false);
    caption.SetItemText(kLeaveSelect, L"Dismiss", false);
    caption.SetItemGapsSize(kLeaveSelect, {18, 5}, false);
    // CheckPicture measures the bar in this mode, with the remove, count and dismiss items in its
    // toolbar.
    caption.SetSelectMode(true);

    menu.SetBackColor(ColorFromRef(0x3FA984), false);
    menu.SetTextColor(ColorFromRef(0xFFFFFF), false);
    Check(menu.AddMenuButton(kToggleMenu, 246, 259, 271, 283), "menu toggle images");
    Check(menu.AddMenuButton(kNewClassroom, 243, 256, 268, 280), "new classroom images");
    menu.AddMenuSeparator(true);
    Check(menu.AddMenuButton(kRemoveSelected, 247, 260, 272, 284), "menu remove images");
    menu.SetItemText(kNewClassroom, L"New classroom", false);
    menu.SetItemText(kRemoveSelected, L"Remove classroom", false);
    // The caption bar has an item with the same id. Items are looked up per control, so that one
    // stays enabled.
    menu.EnableItem(kRemoveSelected, false, false);

    auto& text = *page.text;
    text.SetBackColor(ColorFromRef(0xF7F7F7));
    text.AddText(L"No computers found. ", L"Segoe UI", 13, false, orvel::ui::kInvalidColor);
    text.AddText(L"Search again", L"Segoe UI", 13, true, ColorFromRef(0x3FA984), orvel::ui::kFontWeightNormal, false,
                 true);
    text.AddText(L" \u2014 last seen: <b>Ann</b> & Jo", L"Segoe UI", 13, false, orvel::ui::kInvalidColor);
}

// Caption rectangles are used on the picture as they are, which relies on the bar starting at the
// page's top left corner. Menu rectangles go through OnPage first.
void CheckPicture(const QImage& image, Page& page, float dpi)
{
    const std::string at = " at " + std::to_string(int(dpi)) + " dpi";
    auto& caption = *page.caption;
    auto& menu = *page.menu;

    // The caption text ends a caption spacing before the toolbar, which never covers it.
    const auto captionText = caption.GetCaptionTextRect(caption.GetTitleRect());
    int toolbarLeft = caption.width();
    // Id 0 stands for the separator, which was added without an id. The smallest left edge is
    // where the toolbar begins.
    for (unsigned id : {kRemoveSelected, kSelectionCount, 0u, kLeaveSelect})
        toolbarLeft = std::min(toolbarLeft, ItemRect(caption, id).left);
    // The spacing grows with the DPI: 20 pixels at 96, 30 at 144.
    Check(captionText.right <= toolbarLeft - Scale(20, dpi), "caption text box ends before the toolbar" + at);
    Check(!InkBox(image, captionText, Light).IsEmpty(), "the caption text is drawn" + at);
    // Searches the full height of the bar for any pixel that differs from the background, so even
    // a faint smoothed edge counts as drawn.
    Check(InkBox(image, {captionText.right, 0, toolbarLeft, caption.height()}, [](QColor c) { return c != kCaptionBack; })
              .IsEmpty(),
          "nothing drawn between the caption text and the toolbar" + at);

    // A text button is as wide as its text: nothing touches its edges.
    const auto dismiss = ItemRect(caption, kLeaveSelect);
    const auto dismissInk = InkBox(image, dismiss, Light);
    Check(!dismissInk.IsEmpty(), "\"Dismiss\" is drawn" + at);
    // Ink in the first or last column would mean a cut letter. As right is exclusive, the strict
    // comparisons ask for at least one free column on both sides.
    Check(dismissInk.left > dismiss.left && dismissInk.right < dismiss.right, "\"Dismiss\" is not cut" + at);

    // The back button's picture sits on the bar's centre line.
    const auto back = ItemRect(caption, kBack);
    const auto arrow = InkBox(image, back, Light);
    // Doubling avoids half pixels. Ink in rows 12 to 35 gives 12 + 36 = 48, exactly centred in a
    // bar 48 high. The tolerance of 2 below is thus one real pixel.
    const int centre2 = arrow.top + arrow.bottom;  // twice the picture's centre
    Check(!arrow.IsEmpty() && std::abs(centre2 - caption.height()) <= 2,
          "back arrow centred on the bar (" + std::to_string(centre2 / 2.0) + " vs " +
              std::to_string(caption.height() / 2.0) + ")" + at);

    // A disabled menu item is dimmed like the caption bar's disabled buttons.
    const int icon = menu.GetDpiAwareLargeIconSize();
    // An icon starts 12 to the right of and 10 below its item's corner, both scaled, and the box
    // is moved into the page's pixels.
    auto iconBox = [&](unsigned id) {
        const auto r = ItemRect(menu, id);
        return OnPage(menu, {r.left + Scale(12, dpi), r.top + Scale(10, dpi), r.left + Scale(12, dpi) + icon,
                             r.top + Scale(10, dpi) + icon});
    };
    Check(MaxRed(image, iconBox(kNewClassroom)) >= 250, "an enabled menu icon is white" + at);
    Check(MaxRed(image, iconBox(kRemoveSelected)) < 220, "a disabled menu icon is dimmed" + at);
    const auto enabledText = ItemRect(menu, kNewClassroom);
    const auto disabledText = ItemRect(menu, kRemoveSelected);
    // The text area begins after the icon and a margin of 12 on either side of it, hence icon +
    // 24, so the icon's own white cannot satisfy the check.
    Check(MaxRed(image, OnPage(menu, {icon + Scale(24, dpi), enabledText.top, menu.width(), enabledText.bottom})) >= 250,
          "an enabled menu text is white" + at);
    Check(MaxRed(image, OnPage(menu, {icon + Scale(24, dpi), disabledText.top, menu.width(), disabledText.bottom})) <
              220,
          "a disabled menu text is dimmed" + at);

    // The edit boxes' button fills stay inside the frame: the frame's rows above the
    // button look the same as above the text.
    for (CEditBrowseBase* box : {static_cast<CEditBrowseBase*>(page.search), static_cast<CEditBrowseBase*>(page.edit)}) {
        const QRect button = box->BrowseButtonRect();
        Check(!button.isEmpty(), "the edit box has its button" + at);
        const QPoint origin = box->mapTo(&page, QPoint(0, 0));
        // Two columns of the same box are compared, one through the button's middle and one near
        // the left edge, over the text. Both are moved from the box's pixels to the page's.
        const int inButton = origin.x() + button.center().x();
        const int inText = origin.x() + Scale(8, dpi);
        // Includes row button.top() itself, so the button's first row must match the frame too.
        for (int y = 0; y <= button.top(); ++y)
            Check(image.pixelColor(inButton, origin.y() + y) == image.pixelColor(inText, origin.y() + y),
                  "edit frame row " + std::to_string(y) + " whole above the button" + at);
    }

    // The hovered OK button of the panel.
    int hovered = 0;
    // The whole picture is scanned, and each exact match adds 1, so the button's position need not
    // be known.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            hovered += image.pixelColor(x, y) == QColor(0x94, 0xBC, 0x49);
    // The limit is 1000 pixels at 96 DPI and 1500 at 144. The button covers 100 by 34, or 3400,
    // and 150 by 51, or 7650, which leaves room for its label.
    Check(hovered > Scale(1000, dpi), "the hovered OK button" + at);
}

// False means the picture could not be taken or saved. Failed pixel checks do not change the
// result; they are counted in g_failures.
bool Shoot(Page& page, const std::string& file, float dpi)
{
    QApplication::processEvents();
    // Gives the X server time to show what was just painted, since the grab reads the screen and
    // not the widgets.
    QTest::qWait(300);
    // RGB32 has no transparency, so the exact colour comparisons depend on red, green and blue
    // alone.
    const auto picture = page.screen()->grabWindow(page.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull() || !picture.save(QString::fromStdString(file), "PNG"))
        return false;
    // The checks use widget coordinates as picture coordinates, which holds only when both have
    // the same size.
    Check(picture.size() == page.size(), "the picture is the page" + std::to_string(int(dpi)));
    CheckPicture(picture, page, dpi);
    return true;
}

}  // namespace

// Besides the code for failed checks, 2 means wrong arguments, 4 a window that never appeared, and
// 5 or 6 that the first or second picture could not be made.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    orvel::ui::PrepareGuiProcess();
    QApplication qapp(argc, argv);
    ShotApp app;
    const std::string folder = argv[1];

    auto screens = orvel::ui::ScriptedScreens::Single(1280, 900, 96);
    // Must come before the Page is built, whose constructor reads the monitor's DPI.
    orvel::ui::SetScreenSource(screens);
    Page page;
    SetUpControls(page);
    orvel::ui::WatchWindowDpi(&page);  // the tree learns its DPI when shown
    page.show();
    // A window that is not on the screen yet cannot be grabbed.
    if (!QTest::qWaitForWindowExposed(&page))
        return 4;
    page.panel.Show();
    auto* ok = page.panel.GetDlgItem(orvel::ui::kIdOk);
    // A made-up enter event puts the button into its hover state without moving the real pointer.
    // It is sent once, and the second picture relies on the state lasting.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(ok, &enter);
    if (!Shoot(page, folder + "/controls-96dpi.png", 96))
        return 5;

    // The window moves to a monitor of 144 DPI (what the watch does when the window's screen changes).
    screens->SetMonitors(orvel::ui::ScriptedScreens::Single(1920, 1350, 144)->Monitors());
    orvel::ui::SendDpiToWindowTree(&page);
    if (!Shoot(page, folder + "/controls-144dpi.png", 144))
        return 6;
    // The count itself is not returned: an exit status keeps 8 bits, so 256 failures would read as
    // success.
    return g_failures ? 1 : 0;
}
