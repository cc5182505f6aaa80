// The record of WM_APP+15: the thumbnail size a student grid wants, in
// pixels. It travels as the post's owned payload, so it is freed exactly once
// whether the parent handles it, the post is refused or never delivered.
#pragma once

#include <atomic>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Messages.h"

namespace orvel::tiles {

class ORVEL_EXPORT ThumbnailSizePayload : public ui::IPayload {
public:
    explicit ThumbnailSizePayload(ui::Size size) : m_size(size) { ++s_live; }
    ~ThumbnailSizePayload() override { --s_live; }
    ui::Size GetSize() const { return m_size; }
    // How many records exist now: a record freed twice or never shows here.
    static int LiveCount() { return s_live.load(); }

private:
    ui::Size m_size;
    static inline std::atomic<int> s_live{0};
};

}  // namespace orvel::tiles
