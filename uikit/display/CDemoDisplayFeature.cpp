/*
 * Paints the latest supplied frame, scaled to fit its window, with a pointer image on top.
 * UpdateFrame and UpdateCursorPos store new data and ask for a repaint; Draw reads it later on the
 * GUI thread. The recursive m_cs guards the frame, the pointer and the start and stop requests, so
 * a paint works on a frame and a position that cannot change under it.
 */
#include "uikit/display/CDemoDisplayFeature.h"

#include <QtGui/QPainter>

#include "platform/log/OrvelLogger.h"
#include "uikit/display/FeaturePictures.h"

CDemoDisplayFeature::CDemoDisplayFeature(bool exclusive, unsigned iconId)
    : CDisplayFeature(exclusive, L"[Orvel] DISPLAY FEATURE", 515, iconId)
{
}

CDemoDisplayFeature::~CDemoDisplayFeature() = default;

orvel::RunningState CDemoDisplayFeature::StartDisplayFeature()
{
    std::lock_guard lock(m_cs);
    return CDisplayFeature::StartDisplayFeature();
}

orvel::RunningState CDemoDisplayFeature::StopDisplayFeature()
{
    std::lock_guard lock(m_cs);
    return CDisplayFeature::StopDisplayFeature();
}

bool CDemoDisplayFeature::UpdateFrame(std::unique_ptr<IOrvelImage> frame)
{
    if (!frame)
        return false;
    // Declared outside the locked block, so the replaced frame is freed after m_cs is released and
    // a waiting paint is not held up by it.
    std::unique_ptr<IOrvelImage> previous;
    {
        std::lock_guard lock(m_cs);
        previous = std::exchange(m_spFrame, std::move(frame));
        InvalidateAll();
    }
    return true;
}

void CDemoDisplayFeature::UpdateCursorPos(short x, short y)
{
    std::lock_guard lock(m_cs);
    m_nPointerX = x;
    m_nPointerY = y;
    InvalidateAll();
}

bool CDemoDisplayFeature::OnBeforeStart()
{
    // Made before InitWindows creates a window, so the first paint already has the pointer.
    CreateCursorBitmap();
    InstallHook();
    return true;
}

void CDemoDisplayFeature::CreateCursorBitmap()
{
    std::lock_guard lock(m_cs);
    if (!m_pointer.isNull())
        return;
    m_pointer = orvel::display::ArrowPointer();
    m_nPointerWidth = std::uint16_t(m_pointer.width());
    m_nPointerHeight = std::uint16_t(m_pointer.height());
}

std::wstring CDemoDisplayFeature::GetName() const
{
    return L"Orvel Demo";
}

void CDemoDisplayFeature::AdjustWindow(unsigned, orvel::ui::Rect&) const {}

bool CDemoDisplayFeature::Draw(QPainter& target, const orvel::ui::Rect& client, unsigned monitorIndex)
{
    std::lock_guard lock(m_cs);
    if (!target.isActive())
        return false;
    if (monitorIndex != 0)
        return true;
    if (!m_spFrame || m_spFrame->GetHeight() == 0)
        return false;
    const auto destination =
        FitRectangles(client, orvel::ui::Rect{0, 0, m_spFrame->GetWidth(), m_spFrame->GetHeight()});
    // The fit keeps the aspect ratio, so one factor serves both axes. A 1920x1080 frame in a
    // 960x600 client gets top 30 and scale 0.5, which puts pointer (100, 200) at (50, 130). Only
    // the position is scaled, not the pointer image.
    const float scale = float(destination.Width()) / float(m_spFrame->GetWidth());
    const QImage pixels = orvel::display::PixelsOf(*m_spFrame);
    if (pixels.isNull())
        return false;
    target.setRenderHint(QPainter::SmoothPixmapTransform, true);
    target.drawImage(QRectF(destination.left, destination.top, destination.Width(), destination.Height()), pixels);
    if (!m_pointer.isNull())
        target.drawImage(QPointF(float(m_nPointerX) * scale + float(destination.left),
                                 float(m_nPointerY) * scale + float(destination.top)),
                         m_pointer);
    return true;
}
