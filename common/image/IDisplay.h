// What screen capture offers its users: every display, at its native size
// or resampled. Display (Display.h) captures through the display layer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class IOrvelImage;

namespace Platform {

class IDisplay {
public:
    virtual ~IDisplay() = default;
    // Every display at its native size, in display order.
    virtual std::vector<std::unique_ptr<IOrvelImage>> CaptureAllDisplays() = 0;
    virtual std::uint8_t GetDisplayCount() = 0;
    // Every display resampled to width x height with the filter of `mode`.
    virtual std::vector<std::unique_ptr<IOrvelImage>> CaptureAllDisplays(std::uint16_t width, std::uint16_t height,
                                                                         int mode) = 0;
    // 0 .. GetDisplayCount() - 1.
    virtual std::vector<int> GetDisplays() = 0;
};

}  // namespace Platform
