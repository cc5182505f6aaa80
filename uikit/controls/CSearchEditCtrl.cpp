/*
 * Keeps a search box's font, icons and button in step with its DPI and its text. OnInitControl
 * reads the DPI and builds all three; a DPI message rebuilds them once that set-up is done. Typed
 * text and text set in code both reach OnEnChange, and a button click takes the same path, since
 * OnBrowse only empties the box.
 */
#include "uikit/controls/CSearchEditCtrl.h"

#include <QtGui/QPainter>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Screens.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Window.h"
#include "uikit/controls/ControlAttach.h"
#include "uikit/controls/ControlsModule.h"
#include "uikit/mfcext/OrvelAppMessages.h"

CSearchEditCtrl::CSearchEditCtrl(QWidget* parent) : CEditBrowseBase(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] { OnEnChange(); });
}

CSearchEditCtrl::~CSearchEditCtrl() = default;

std::intptr_t CSearchEditCtrl::OnInitControl()
{
    try {
        m_fDpi = orvel::ui::GetWindowMonitorDpi(this);
        _CreateFonts();
        _LoadIcons();
        SetBrowseMode(kBrowseModeCustom);
        _SetButtonImage();
        // Set last, so a set-up that throws leaves it false and showEvent runs the set-up again.
        m_bInitialised = true;
    }
    ORVEL_CATCH_ALL(0)
    return 0;
}

// A new DPI: font, icons and button are made again for it.
std::intptr_t CSearchEditCtrl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != orvel::ui::kWmDpiChanged)
        return CEditBrowseBase::OnMessage(message, wParam, lParam);
    try {
        m_fDpi = orvel::ui::DpiFromWParam(wParam);
        // Before set-up only the DPI is stored; OnInitControl reads the monitor's DPI and builds
        // everything then.
        if (m_bInitialised) {
            _CreateFonts();
            _LoadIcons();
            _SetButtonImage();
        }
    }
    ORVEL_CATCH_ALL(0)
    return 0;
}

void CSearchEditCtrl::SetFontPointSize(float points)
{
    m_fFontPoints = points;
    _CreateFonts();
}

void CSearchEditCtrl::_CreateFonts()
{
    m_font = orvel::ui::MakeFont(L"Segoe UI", orvel::ui::PointsToPixels(m_fFontPoints, m_fDpi));
    setFont(m_font);
}

void CSearchEditCtrl::_LoadIcons()
{
    if (!orvel::controls::ControlsModuleAvailable()) {
        orvel::log::Write(orvel::log::Error, "CSearchEditCtrl::_LoadIcons - cannot get module handle");
        return;
    }
    // The band picks one entry of each icon table: at 120 DPI it is 1, giving icons 4015 and 4005.
    const auto band = std::size_t(orvel::ui::BandOf(m_fDpi));
    m_hSearchIcon = orvel::controls::LoadControlsIcon(orvel::controls::kSearchIcons[band]);
    m_hClearIcon = orvel::controls::LoadControlsIcon(orvel::controls::kClearIcons[band]);
}

void CSearchEditCtrl::_SetButtonImage()
{
    const auto& icon = text().isEmpty() ? m_hSearchIcon : m_hClearIcon;
    // A 16 pixel wide icon gives an 18 pixel button; a null icon leaves the width as it was.
    if (!icon.isNull())
        SetBrowseButtonWidth(icon.width() + 2);
    SetBrowseButtonImage(icon);
}

bool CSearchEditCtrl::OnEnChange()
{
    try {
        orvel::ui::SendToParent(this, WM_ORVEL_SEARCH_CHANGED, 0, 0);
        // Runs after the parent's handler, so the icon fits the text even if the handler changed
        // it.
        _SetButtonImage();
    }
    ORVEL_CATCH_ALL(false)
    return false;
}

void CSearchEditCtrl::showEvent(QShowEvent* event)
{
    orvel::controls::EnsureAttachedWhenShown(m_bInitialised, [this] { OnInitControl(); });
    CEditBrowseBase::showEvent(event);
}

void CSearchEditCtrl::OnBrowse()
{
    setText(QString());
}

void CSearchEditCtrl::OnDrawBrowseButton(QPainter& painter, const QRect& rect, bool, bool)
{
    DrawBrowseImage(painter, rect, orvel::ui::ToQColor(m_clrBack));
}
