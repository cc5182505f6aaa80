// Shows frames of a remote screen with a mouse pointer, on monitor 0.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <QtGui/QImage>

#include "common/image/IOrvelImage.h"
#include "platform/base/OrvelExport.h"
#include "uikit/display/CDisplayFeature.h"

class ORVEL_EXPORT CDemoDisplayFeature : public CDisplayFeature {
public:
    CDemoDisplayFeature(bool exclusive, unsigned iconId);
    ~CDemoDisplayFeature() override;

    orvel::RunningState StartDisplayFeature() override;
    orvel::RunningState StopDisplayFeature() override;

    // False for an empty frame, which leaves the previous one.
    bool UpdateFrame(std::unique_ptr<IOrvelImage> frame);
    void UpdateCursorPos(short x, short y);

protected:
    bool OnBeforeStart() override;
    std::wstring GetName() const override;
    void AdjustWindow(unsigned monitorIndex, orvel::ui::Rect& rect) const override;
    bool Draw(QPainter& target, const orvel::ui::Rect& client, unsigned monitorIndex) override;

private:
    void CreateCursorBitmap();

    std::unique_ptr<IOrvelImage> m_spFrame;
    short m_nPointerX = 0;
    short m_nPointerY = 0;
    std::uint16_t m_nPointerWidth = 0;
    std::uint16_t m_nPointerHeight = 0;
    QImage m_pointer;
    std::recursive_mutex m_cs;  // frame, pointer and run-state changes
};
