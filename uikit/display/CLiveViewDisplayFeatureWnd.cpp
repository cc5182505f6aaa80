/*
 * Shows one student's pictures in a window. A record posted to the window arrives in
 * OnPostedMessage, which passes it and its decoded picture to SetLiveViewImage; that replaces the
 * previous pair, restarts the time-out and asks for a paint. Draw then picks bare background,
 * placeholder or picture from the stored record. When the time-out passes without a newer record,
 * or the window closes while its owner lives, DropRecord lets go of what was shown.
 * CImageFromMemoryBuffer uses no window state: it turns encoded bytes into a picture or a reason
 * for refusing them.
 */
#include "uikit/display/CLiveViewDisplayFeatureWnd.h"

#include <QtCore/QTimerEvent>
#include <QtGui/QCloseEvent>
#include <QtGui/QPainter>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/ImageDecode.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Screens.h"
#include "uikit/display/CLiveViewDisplayFeature.h"
#include "uikit/display/DisplayFeaturesModule.h"
#include "uikit/display/DisplayMessages.h"
#include "uikit/display/LiveViewRecord.h"

namespace {

constexpr unsigned kMsgDpiChanged = orvel::ui::kWmApp + 35;

// The result of the first load is kept for the life of the process, even a null image;
// DrawPlaceholder then leaves the background bare.
const QImage& Placeholder()
{
    // GUI thread only: made with the first window.
    static const QImage picture = orvel::display::LoadDisplayPicture(orvel::display::kPlaceholderPictureId);
    return picture;
}

QRectF ToRectF(const orvel::ui::Rect& r)
{
    return QRectF(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

namespace orvel {

bool CImageFromMemoryBuffer(const void* data, std::size_t length, QImage& image, orvel::ui::Size maxSides,
                            orvel::ui::Size fitSides, std::string* refusal, std::string* damage)
{
    // Empty input fails silently: neither string is filled and nothing is logged.
    if (!data || length == 0)
        return false;
    auto limits = orvel::ui::StudentPictureLimits(maxSides);
    limits.fitSides = fitSides;
    std::string error;
    orvel::ui::DecodeFailure failure = orvel::ui::DecodeFailure::None;
    if (!orvel::ui::DecodeImage(static_cast<const std::uint8_t*>(data), length, image, limits, &error, &failure)) {
        // A picture that is too dear, from a caller that gave no `refusal`, is reported like a
        // damaged one, through `damage` or the log.
        if (refusal && failure == orvel::ui::DecodeFailure::TooDear)
            *refusal = error;
        else if (damage)
            *damage = error;
        else
            orvel::log::Write(3, kDamagedPictureLine + error);
        return false;
    }
    return true;
}

}  // namespace orvel

CLiveViewDisplayFeatureWnd::CLiveViewDisplayFeatureWnd()
{
    // Copying a QImage shares its pixels, so further windows cost no further decoding.
    m_placeholder = Placeholder();
    UpdateMinimumSize();
}

CLiveViewDisplayFeatureWnd::~CLiveViewDisplayFeatureWnd() = default;

void CLiveViewDisplayFeatureWnd::UpdateMinimumSize()
{
    const float dpi = orvel::ui::GetPrimaryMonitorDpi();
    setMinimumSize(orvel::ui::Scale(kMinClientWidth, dpi), orvel::ui::Scale(kMinClientHeight, dpi));
}

std::intptr_t CLiveViewDisplayFeatureWnd::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (message == kMsgDpiChanged) {
        UpdateMinimumSize();
        return 0;
    }
    // The low four bits of a system command are not part of its id, so 0xF063 is still kScClose.
    // close() then leads to closeEvent, the same road as a user's close.
    if (message == orvel::display::kWmSysCommand && (wParam & 0xFFF0) == orvel::display::kScClose) {
        close();
        return 0;
    }
    return CDirect2DWnd::OnMessage(message, wParam, lParam);
}

void CLiveViewDisplayFeatureWnd::OnPostedMessage(unsigned message, std::uintptr_t,
                                                 std::unique_ptr<orvel::ui::IPayload> payload)
{
    // A record posted while the window was open can arrive after its close began; showing it would
    // start the timer again and hold a new picture.
    if (message != orvel::display::kMsgLiveViewFrame || !IsOpen())
        return;  // the payload goes with its message
    auto* record = dynamic_cast<orvel::display::LiveViewRecord*>(payload.get());
    if (!record)
        return;
    // Take has to come before TakePicture: for a record with a ticket it is Take that fetches the
    // picture. When it gives null, the window keeps its present picture and the running time-out.
    if (auto info = record->Take())
        SetLiveViewImage(std::move(info), record->TakePicture());
}

void CLiveViewDisplayFeatureWnd::closeEvent(QCloseEvent* event)
{
    // Exceptions must not travel through Qt's event dispatch, so they end here.
    try {
        OnSysCommandClose(event);
    } catch (...) {
        orvel::log::LogExceptionCaught(__FILE__, __LINE__);
    }
}

void CLiveViewDisplayFeatureWnd::OnSysCommandClose(QCloseEvent* event)
{
    // Accepted before the owner is looked up, so that the window closes even when the feature is
    // already gone.
    event->accept();
    const auto owner = std::static_pointer_cast<CLiveViewDisplayFeature>(m_wpOwner.lock());
    if (!owner)
        return;
    // Erasing drops the map's reference; the window itself goes only once
    // this handler has returned, so it may still let go of its picture here.
    owner->EraseFeatureWindow(m_strStudentId);
    m_frameTimer.stop();
    DropRecord();
}

void CLiveViewDisplayFeatureWnd::SetLiveViewImage(std::unique_ptr<LiveViewImageInfo> record, QImage picture)
{
    // Fitting reads the record, so it comes before the move below. The flag is cleared here as
    // well because FitToFirstFrame leaves it set for a record without a size; only the very first
    // record may resize the window, never a later one the user has sized it for.
    FitToFirstFrame(*record);
    m_bFirstFrame = false;
    m_spRecord = std::move(record);
    m_picture = std::move(picture);
    // Starting a running timer restarts it, so the time-out counts from the latest record: with
    // 3300 ms, records at 0 and 2000 ms are dropped at 5300 ms.
    m_frameTimer.start(m_nFrameTimeoutMs, this);
    update();
}

void CLiveViewDisplayFeatureWnd::DropRecord()
{
    m_spRecord.reset();
    m_picture = QImage();
    m_scaled.Clear();
}

void CLiveViewDisplayFeatureWnd::FitToFirstFrame(const LiveViewImageInfo& record)
{
    if (!m_bFirstFrame || record.m_nWidth == 0 || record.m_nHeight == 0)
        return;
    const orvel::ui::Rect client{0, 0, width(), height()};
    // The window shrinks to the part of its client area the picture fills. Qt holds the resize to
    // the minimum from UpdateMinimumSize, so bars can remain around the picture.
    const auto fitted =
        CDisplayFeature::FitRectangles(client, orvel::ui::Rect{0, 0, record.m_nWidth, record.m_nHeight});
    m_bFirstFrame = false;
    if (fitted.IsEmpty())
        return;
    // The frame belongs to the window manager: the fitted size is the client area's.
    resize(fitted.Width(), fitted.Height());
    update();
}

void CLiveViewDisplayFeatureWnd::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_frameTimer.timerId())
        return CDirect2DWnd::timerEvent(event);
    // A QBasicTimer keeps firing until stopped; one expiry is enough, and the next record starts
    // it again.
    m_frameTimer.stop();
    if (m_spRecord) {
        DropRecord();
        update();
    }
}

std::intptr_t CLiveViewDisplayFeatureWnd::Draw(QPainter& target)
{
    try {
        target.fillRect(rect(), orvel::ui::ToQColor(orvel::display::BackgroundColor()));
        if (!m_spRecord)
            return 1;
        // A record 0 or 1 wide gets the placeholder, while having no record at all leaves just the
        // background.
        if (unsigned(m_spRecord->m_nWidth) <= 1)
            return DrawPlaceholder(target) ? 1 : 0;
        return DrawFrame(target) ? 1 : 0;
    }
    ORVEL_CATCH_ALL(1)
}

bool CLiveViewDisplayFeatureWnd::DrawPlaceholder(QPainter& target)
{
    if (m_placeholder.isNull())
        return true;
    const orvel::ui::Rect client{0, 0, width(), height()};
    const auto fitted = CDisplayFeature::FitRectangles(
        client, orvel::ui::Rect{0, 0, m_placeholder.width(), m_placeholder.height()});
    const QRectF box = ToRectF(fitted);
    // The placeholder takes 80% of its fitted box and stays centred: a box of 1000 x 500 at (0, 0)
    // gives 800 x 400 at (100, 50).
    const float w = float(box.width()) * 0.8f, h = float(box.height()) * 0.8f;
    const QRectF shrunk(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
    target.setRenderHint(QPainter::SmoothPixmapTransform, true);
    target.drawImage(shrunk, m_placeholder);
    return true;
}

bool CLiveViewDisplayFeatureWnd::DrawFrame(QPainter& target)
{
    const orvel::ui::Rect client{0, 0, width(), height()};
    // The shape comes from the record's size, not the decoded picture's, since the decoder may
    // have scaled that down.
    const auto destination =
        CDisplayFeature::FitRectangles(client, orvel::ui::Rect{0, 0, m_spRecord->m_nWidth, m_spRecord->m_nHeight});
    if (m_picture.isNull() || destination.IsEmpty())
        return true;
    target.drawImage(ToRectF(destination), m_scaled.At(m_picture, QSize(destination.Width(), destination.Height())));
    return true;
}
