// A display source whose displays, pictures, sizes, failures and pointer a
// test sets. Pictures handed out by Grab are never changed afterwards: a
// change makes a new picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/display/OrvelDisplaySource.h"

namespace platform::display {

class ScriptedDisplaySource final : public IDisplaySource {
public:
    enum class Step { Mode, Prepare, Grab };

    // A black display of width x height at the desktop origin; rows `pitch`
    // bytes apart (0: width * 4; the bytes past a row are filled with junk).
    // Returns its number.
    std::uint8_t AddDisplay(std::uint32_t width, std::uint32_t height, std::int32_t originX = 0,
                            std::int32_t originY = 0, std::uint32_t pitch = 0);
    // A resolution change: the display becomes black at the new size.
    void Resize(std::uint8_t display, std::uint32_t width, std::uint32_t height, std::uint32_t pitch = 0);
    // Every pixel from `pixel`(x, y), a BGRA value (blue in the low byte).
    void Fill(std::uint8_t display, const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& pixel);
    void SetPixel(std::uint8_t display, std::uint32_t x, std::uint32_t y, std::uint32_t bgra);
    // Every later `step` on the display fails with `error` (0: works again).
    void SetFailure(std::uint8_t display, Step step, int error);
    void SetCursor(std::int32_t x, std::int32_t y, bool visible);
    void SetCursorFailure(int error);
    // How often the display was prepared.
    int GetPrepareCount(std::uint8_t display) const;

    std::uint8_t GetDisplayCount() const override;
    int GetMode(std::uint8_t display, DisplayMode& mode) override;
    int Prepare(std::uint8_t display, const DisplayMode& mode) override;
    int Grab(std::uint8_t display, Surface& surface) override;
    int GetCursor(CursorState& cursor) override;

private:
    struct Screen {
        DisplayMode mode;
        std::uint32_t pitch = 0;
        std::shared_ptr<std::vector<std::uint8_t>> pixels;
        bool handedOut = false;  // a grab has pixels: the next change makes a new picture
        int failures[3] = {0, 0, 0};
        DisplayMode prepared;
        int prepareCount = 0;
    };

    Screen* Find(std::uint8_t display);
    const Screen* Find(std::uint8_t display) const;
    static void MakePicture(Screen& screen, std::uint32_t pitch);
    static std::uint8_t* Writable(Screen& screen);

    mutable std::mutex m_mutex;
    std::vector<Screen> m_vScreens;
    CursorState m_cursor;
    int m_nCursorFailure = 0;
};

}  // namespace platform::display
