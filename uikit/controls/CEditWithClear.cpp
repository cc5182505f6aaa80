/*
 * A line edit with a clear button that is there only while the box holds text, and that tells its
 * parent when the edit ends. OnInitControl and later DPI messages run the same steps: font, icon,
 * button. Each text change passes through OnEnChange, which shows or hides the button. Enter or a
 * left press elsewhere in the application sends the accepted message and Escape the cancelled one;
 * the box does not close itself. The presses are seen through an event filter on the application,
 * installed while the box is initialised and shown.
 */
#include "uikit/controls/CEditWithClear.h"

#include <map>

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "platform/base/OrvelHandOver.h"
#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Screens.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Window.h"
#include "uikit/controls/ControlAttach.h"
#include "uikit/controls/ControlsModule.h"
#include "uikit/mfcext/OrvelAppMessages.h"

namespace {

// The clear icons are shared by every box and live as long as the library.
const QImage& SharedClearIcon(unsigned id)
{
    // Each icon is loaded at its first request and kept by id. Map entries do not move when others
    // are added, so the returned reference stays valid.
    static std::map<unsigned, QImage> icons;
    auto found = icons.find(id);
    if (found == icons.end())
        found = icons.emplace(id, orvel::controls::LoadControlsIcon(id)).first;
    return found->second;
}

}  // namespace

CEditWithClear::CEditWithClear(QWidget* parent) : CEditBrowseBase(parent)
{
    // textChanged also fires for changes made by code, so setText from the owner or from OnBrowse
    // updates the button as typing does.
    connect(this, &QLineEdit::textChanged, this, [this] { OnEnChange(); });
}

CEditWithClear::~CEditWithClear()
{
    Watch(false);
}

std::intptr_t CEditWithClear::OnInitControl()
{
    try {
        // The DPI comes first because the font size and the icon band are worked out from it.
        m_fDpi = orvel::ui::GetWindowMonitorDpi(this);
        CreateFonts();
        LoadIcons();
        EnableButtonImage();
        m_bInitialised = true;
        // A box that is already on screen gets no further show event, so watching has to start
        // here.
        if (isVisible())
            Watch(true);
    }
    ORVEL_CATCH_ALL(0)
    return 0;
}

// A new DPI: font, icon and button are made again for it.
std::intptr_t CEditWithClear::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != orvel::ui::kWmDpiChanged)
        return CEditBrowseBase::OnMessage(message, wParam, lParam);
    try {
        // Stored even before the set-up; OnInitControl then reads the monitor's DPI afresh.
        m_fDpi = orvel::ui::DpiFromWParam(wParam);
        if (m_bInitialised) {
            CreateFonts();
            LoadIcons();
            EnableButtonImage();
        }
    }
    ORVEL_CATCH_ALL(0)
    return 0;
}

void CEditWithClear::CreateFonts()
{
    m_font = orvel::ui::MakeFont(L"Segoe UI", orvel::ui::PointsToPixels(13, m_fDpi));
    setFont(m_font);
}

void CEditWithClear::LoadIcons()
{
    if (!orvel::controls::ControlsModuleAvailable()) {
        orvel::log::Write(orvel::log::Error, "CEditWithClear::LoadIcons - cannot get module handle");
        return;
    }
    const auto band = std::size_t(orvel::ui::BandOf(m_fDpi));
    m_hClearIcon = SharedClearIcon(orvel::controls::kClearIcons[band]);
    // The 2 leaves one pixel on each side of the centred icon: a 16 wide icon gives an 18 wide
    // button. A null icon leaves the width as it was.
    if (!m_hClearIcon.isNull())
        SetBrowseButtonWidth(m_hClearIcon.width() + 2);
    SetBrowseButtonImage(m_hClearIcon);
}

void CEditWithClear::EnableButtonImage()
{
    // With the button off, the base class also gives up the text margin and the rectangle that
    // takes clicks.
    if (text().isEmpty()) {
        EnableBrowseButton(false);
        return;
    }
    EnableBrowseButton(true);
    SetBrowseButtonImage(m_hClearIcon);
}

bool CEditWithClear::OnEnChange()
{
    try {
        EnableButtonImage();
    }
    ORVEL_CATCH_ALL(false)
    return false;
}

void CEditWithClear::OnBrowse()
{
    // Emptying the text raises textChanged, which takes the button away through OnEnChange. Text
    // that is already empty has no button to press.
    setText(QString());
}

void CEditWithClear::OnDrawBrowseButton(QPainter& painter, const QRect& rect, bool, bool)
{
    // Pressed and hot are ignored, so the button looks the same in every state.
    DrawBrowseImage(painter, rect, orvel::ui::ToQColor(m_clrBack));
}

// Enter and Escape end the edit; neither reaches the box or its dialog.
void CEditWithClear::keyPressEvent(QKeyEvent* event)
{
    try {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            event->accept();
            // The box does nothing more with the key after the parent has handled the message.
            orvel::ui::SendToParent(this, key == Qt::Key_Escape ? WM_ORVEL_EDIT_CANCELLED : WM_ORVEL_EDIT_ACCEPTED, 0,
                                    0);
            return;
        }
    }
    ORVEL_CATCH_ALL()
    CEditBrowseBase::keyPressEvent(event);
}

void CEditWithClear::showEvent(QShowEvent* event)
{
    orvel::controls::EnsureAttachedWhenShown(m_bInitialised, [this] { OnInitControl(); });
    CEditBrowseBase::showEvent(event);
    // Tested again after the attach step, since a box that is still not set up must not report
    // presses to its parent.
    if (m_bInitialised)
        Watch(true);
}

void CEditWithClear::hideEvent(QHideEvent* event)
{
    CEditBrowseBase::hideEvent(event);
    Watch(false);
}

void CEditWithClear::Watch(bool on)
{
    // Set-up and showing can both ask for watching, and hiding and destruction can both end it;
    // the flag makes the repeats harmless. With no application object there is nothing to do.
    if (on == m_bWatching || !qApp)
        return;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    m_bWatching = on;
}

bool CEditWithClear::eventFilter(QObject* watched, QEvent* event)
{
    // Sees messages posted from other threads before their windows do.
    orvel::platform::TakeOver(event);
    try {
        // A press reaches the widget under the mouse once as it comes from the window system; the
        // copies handed on to its parents are not spontaneous.
        if (event->type() == QEvent::MouseButtonPress && event->spontaneous() && watched->isWidgetType()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The press is compared in the box's own coordinates, so one on the clear button
            // counts as inside. In a box 200 wide, a press at x = 210 is outside and sends the
            // message. Each outside press sends one, so the parent may get several while the box
            // stays shown.
            if (mouse->button() == Qt::LeftButton &&
                !rect().contains(mapFromGlobal(mouse->globalPosition().toPoint())))
                orvel::ui::SendToParent(this, WM_ORVEL_EDIT_ACCEPTED, 0, 0);
        }
    }
    // The result is false on both paths, so the press still reaches the widget it was meant for.
    ORVEL_CATCH_ALL(false)
    return false;
}
