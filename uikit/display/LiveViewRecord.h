// A frame record on its way from the live view's thread to a window: the
// layer frees it with its message on every road the message may take.
#pragma once

#include <memory>

#include "platform/ui/Messages.h"
#include "teacher/bridge/LiveViewImageInfo.h"

namespace orvel::display {

struct LiveViewRecord final : orvel::ui::IPayload {
    explicit LiveViewRecord(std::unique_ptr<LiveViewImageInfo> info) : m_spInfo(std::move(info)) {}
    std::unique_ptr<LiveViewImageInfo> m_spInfo;
};

}  // namespace orvel::display
