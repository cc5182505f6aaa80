// A frame record on its way from the live view's thread to a window, with
// the picture that thread decoded from it: the layer frees both with their
// message on every road the message may take. The live view's thread sends
// a window at most one picture at a time: the record then carries the
// student's ticket, and the window takes the newest decoded frame through it.
#pragma once

#include <atomic>
#include <memory>

#include <QtGui/QImage>

#include "common/NewestWinsSlots.h"
#include "platform/ui/Messages.h"
#include "uikit/display/LiveViewImageInfo.h"

namespace orvel::display {

// A frame with its decoded picture, waiting for its window.
struct DecodedLiveViewFrame {
    std::unique_ptr<LiveViewImageInfo> info;
    QImage picture;
};
using DecodedFrameSlots = orvel::CNewestWinsSlots<DecodedLiveViewFrame>;

struct LiveViewRecord final : orvel::ui::IPayload {
    explicit LiveViewRecord(std::unique_ptr<LiveViewImageInfo> info, QImage picture = QImage())
        : m_spInfo(std::move(info)), m_picture(std::move(picture))
    {
        Publish();
    }
    explicit LiveViewRecord(std::unique_ptr<DecodedFrameSlots::Ticket> ticket) : m_spTicket(std::move(ticket))
    {
        Publish();
    }
    // Freed wherever the message ends, the record's content is ordered for
    // the sanitizer as in Take.
    ~LiveViewRecord() override { (void)m_bPublished.load(std::memory_order_acquire); }
    LiveViewRecord(const LiveViewRecord&) = delete;
    LiveViewRecord& operator=(const LiveViewRecord&) = delete;
    // The record, on the receiving thread.
    std::unique_ptr<LiveViewImageInfo> Take()
    {
        if (!m_bPublished.load(std::memory_order_acquire))
            return nullptr;
        if (m_spTicket) {
            auto frame = m_spTicket->Take();
            if (!frame)
                return nullptr;
            m_picture = std::move(frame->picture);
            return std::move(frame->info);
        }
        return std::move(m_spInfo);
    }
    // The decoded picture, after Take; null when there is none.
    QImage TakePicture() { return std::move(m_picture); }

private:
    void Publish()
    {
        // The layer hands payloads over through the toolkit's event queue,
        // whose locks the thread sanitizer cannot see; this release and the
        // acquire in Take order the record for it explicitly.
        m_bPublished.store(true, std::memory_order_release);
    }

    std::unique_ptr<DecodedFrameSlots::Ticket> m_spTicket;
    std::unique_ptr<LiveViewImageInfo> m_spInfo;
    QImage m_picture;
    std::atomic<bool> m_bPublished{false};
};

}  // namespace orvel::display
