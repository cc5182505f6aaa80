// The displays of the machine, as the screen capture needs them: a list fixed
// when the source is opened, each display's current size and desktop origin,
// its pixels as 32-bit BGRA rows, and the pointer. Two sources: the X server
// (when one is reachable) and a scripted one for tests.
#pragma once

#include <cstdint>
#include <memory>

namespace platform::display {

// Result codes: 0 success, otherwise an errno value. ENODEV means that the
// display is gone (unplugged, or never there).
constexpr int kDisplayOk = 0;

struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t originX = 0;  // top-left corner on the desktop
    std::int32_t originY = 0;
};

// Pixels of one grab: height rows of width 32-bit BGRA pixels, each row
// `pitch` bytes from the previous (pitch >= width * 4). The bytes stay valid
// and unchanged while `owner` is held.
struct Surface {
    const std::uint8_t* bits = nullptr;
    std::uint32_t pitch = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<const void> owner;
};

struct CursorState {
    std::int32_t x = 0;  // desktop coordinates of the hot spot
    std::int32_t y = 0;
    bool visible = false;
};

// Calls on different displays may run on different threads at once; calls on
// one display must not overlap.
class IDisplaySource {
public:
    virtual ~IDisplaySource() = default;

    // Fixed when the source is opened.
    virtual std::uint8_t GetDisplayCount() const = 0;
    // The display's size and origin now.
    virtual int GetMode(std::uint8_t display, DisplayMode& mode) = 0;
    // Makes what grabbing the display needs for `mode` (its size and origin),
    // replacing what an earlier Prepare made.
    virtual int Prepare(std::uint8_t display, const DisplayMode& mode) = 0;
    // The display's pixels now, at the size and place of the last Prepare.
    virtual int Grab(std::uint8_t display, Surface& surface) = 0;
    virtual int GetCursor(CursorState& cursor) = 0;
};

// The source the capture uses: the one installed by InstallDisplaySource,
// else the X server named by $DISPLAY; null (and `error` set) when neither is
// there.
std::shared_ptr<IDisplaySource> OpenDisplaySource(int& error);

// Makes every later OpenDisplaySource return `source` (null restores the X
// server); returns the one installed before. For tests.
std::shared_ptr<IDisplaySource> InstallDisplaySource(std::shared_ptr<IDisplaySource> source);

// The X server named `name` (null: $DISPLAY).
std::shared_ptr<IDisplaySource> OpenX11DisplaySource(const char* name, int& error);

}  // namespace platform::display
