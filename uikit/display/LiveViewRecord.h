// A frame record on its way from the live view's thread to a window: the
// layer frees it with its message on every road the message may take.
#pragma once

#include <atomic>
#include <memory>

#include "platform/ui/Messages.h"
#include "uikit/display/LiveViewImageInfo.h"

namespace orvel::display {

struct LiveViewRecord final : orvel::ui::IPayload {
    explicit LiveViewRecord(std::unique_ptr<LiveViewImageInfo> info) : m_spInfo(std::move(info))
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

private:
    std::unique_ptr<LiveViewImageInfo> m_spInfo;
    std::atomic<bool> m_bPublished{false};
};

}  // namespace orvel::display
