// A frame record on its way from the live view's thread to a window, with
// the picture that thread decoded from it: the layer frees both with their
// message on every road the message may take.
#pragma once

#include <atomic>
#include <memory>

#include <QtGui/QImage>

#include "platform/ui/Messages.h"
#include "uikit/display/LiveViewImageInfo.h"

namespace orvel::display {

struct LiveViewRecord final : orvel::ui::IPayload {
    explicit LiveViewRecord(std::unique_ptr<LiveViewImageInfo> info, QImage picture = QImage())
        : m_spInfo(std::move(info)), m_picture(std::move(picture))
    {
        // The layer hands payloads over through the toolkit's event queue,
        // whose locks the thread sanitizer cannot see; this release and the
        // acquire in Take order the record for it explicitly.
        m_bPublished.store(true, std::memory_order_release);
    }
    // The record, on the receiving thread.
    std::unique_ptr<LiveViewImageInfo> Take()
    {
        if (!m_bPublished.load(std::memory_order_acquire))
            return nullptr;
        return std::move(m_spInfo);
    }
    // The decoded picture, after Take; null when there is none.
    QImage TakePicture() { return std::move(m_picture); }

private:
    std::unique_ptr<LiveViewImageInfo> m_spInfo;
    QImage m_picture;
    std::atomic<bool> m_bPublished{false};
};

}  // namespace orvel::display
