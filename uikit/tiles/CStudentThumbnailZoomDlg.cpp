/*
 * A reusable popup that shows one tile's picture and hides itself once the pointer is gone. The
 * owner calls Create for the native window, then ShowTile, then show. Showing starts a timer; a
 * mouse-leave notification or a timer check that finds another window under the cursor hides the
 * popup. Hiding stops the timer, resets the shown id and posts kWmTilesZoomHidden to the creator.
 */
#include "uikit/tiles/CStudentThumbnailZoomDlg.h"

#include <QtGui/QMouseEvent>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/MouseCapture.h"
#include "platform/ui/Screens.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WindowFromPoint.h"
#include "uikit/tiles/CStudentThumbnailCtrl.h"
#include "uikit/tiles/CTile.h"
#include "uikit/tiles/TilesMessages.h"

namespace {
// The template's 291 x 156 dialog units in the template's font, at 96 DPI.
constexpr int kTemplateWidth = 437, kTemplateHeight = 254;
}  // namespace

CStudentThumbnailZoomDlg::CStudentThumbnailZoomDlg()
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without this Qt reports moves only while a button is held, and mere hovering would not arm
    // the leave notification in mouseMoveEvent.
    setMouseTracking(true);
    // The picture exists with the popup object, so the DPI reaches it before the window is made.
    m_pPicture = new CStudentThumbnailCtrl(this);
    m_pPicture->setGeometry(0, 0, kTemplateWidth, kTemplateHeight);
}

CStudentThumbnailZoomDlg::~CStudentThumbnailZoomDlg()
{
    // While the flag is set hideEvent skips OnShowWindow, so a hide during destruction posts
    // nothing; the timer is therefore stopped here.
    m_bDestroying = true;
    orvel::ui::KillTimer(*this, kCheckTimer);
}

bool CStudentThumbnailZoomDlg::Create(unsigned, orvel::ui::WindowId creator)
{
    try {
        resize(kTemplateWidth, kTemplateHeight);
        // QWidget::create makes the native window without showing it. Until then HasWindow is
        // false.
        create();
        m_creator = creator;
        return HasWindow();
    }
    ORVEL_CATCH_ALL(false)
}

bool CStudentThumbnailZoomDlg::HasWindow() const
{
    return orvel::ui::HasNativeWindow(this);
}

void CStudentThumbnailZoomDlg::ShowTile(const std::shared_ptr<CTile>& tile)
{
    // The grid compares this id with a tile's when it paints, to refresh the popup along with the
    // tile; -1 means that none is shown.
    m_nUniqueID = tile ? tile->GetUniqueID() : -1;
    if (m_pPicture) {
        m_pPicture->SetTile(tile);
        m_pPicture->update();
    }
}

void CStudentThumbnailZoomDlg::resizeEvent(QResizeEvent* event)
{
    orvel::ui::Window::resizeEvent(event);
    if (m_pPicture)
        m_pPicture->setGeometry(rect());
}

void CStudentThumbnailZoomDlg::mouseMoveEvent(QMouseEvent* event)
{
    try {
        // The flag stays false when the request fails, so the next move tries again.
        if (!m_bTracking)
            m_bTracking = orvel::ui::TrackMouseLeave(*this, this);
    }
    ORVEL_CATCH_ALL()
    orvel::ui::Window::mouseMoveEvent(event);
}

void CStudentThumbnailZoomDlg::showEvent(QShowEvent* event)
{
    orvel::ui::Window::showEvent(event);
    OnShowWindow(true);
}

void CStudentThumbnailZoomDlg::hideEvent(QHideEvent* event)
{
    orvel::ui::Window::hideEvent(event);
    if (!m_bDestroying)
        OnShowWindow(false);
}

void CStudentThumbnailZoomDlg::OnShowWindow(bool show)
{
    try {
        if (show) {
            orvel::ui::SetTimer(*this, kCheckTimer, kCheckPeriod);
            return;
        }
        orvel::ui::KillTimer(*this, kCheckTimer);
        // Only the id is reset; the picture keeps its tile until the next ShowTile.
        m_nUniqueID = -1;
        if (!m_creator) {
            orvel::log::Write(orvel::log::Error, "CStudentThumbnailZoomDlg::OnShowWindow - null creator");
            return;
        }
        if (!orvel::ui::Post(m_creator, orvel::tiles::kWmTilesZoomHidden, 0))
            orvel::log::Write(orvel::log::Error, "CStudentThumbnailZoomDlg::OnShowWindow - cannot post dialog hidden");
    }
    ORVEL_CATCH_ALL()
}

std::intptr_t CStudentThumbnailZoomDlg::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    try {
        if (message == orvel::ui::kWmMouseLeave) {
            OnMouseLeave();
            return 0;
        }
        if (message == orvel::ui::kWmTimer) {
            OnTimer(unsigned(wParam));
            return 0;
        }
    }
    ORVEL_CATCH_ALL(0)
    return orvel::ui::Window::OnMessage(message, wParam, lParam);
}

void CStudentThumbnailZoomDlg::OnMouseLeave()
{
    // The notification came once and is spent: tracking ends with it.
    m_bTracking = false;
    hide();
}

void CStudentThumbnailZoomDlg::OnTimer(unsigned id)
{
    if (id != kCheckTimer)
        return;
    if (orvel::ui::WindowFromPoint(orvel::ui::GetCursorPos()) == this)
        return;
    m_bTracking = false;
    hide();
}
