/*
 * Keeps a list of BGRA pictures in memory and serves them through GetMode, Prepare and Grab, with
 * errors that can be set for each step. A display is added first; Prepare then stores a size, and
 * Grab succeeds while that size still matches the display. Grab hands out the picture itself, not
 * a copy, and sets handedOut, so that the next Fill or SetPixel copies the picture before writing.
 * The public methods lock m_mutex, and the private helpers rely on that lock being held.
 */
#include "platform/display/OrvelScriptedDisplaySource.h"

#include <cerrno>
#include <cstring>

namespace platform::display {

namespace {

constexpr std::uint8_t kPaddingJunk = 0xCD;

// Shifting out the bytes gives the order B, G, R, A whatever the byte order of the host:
// 0x11223344 is stored as 44 33 22 11.
void StorePixel(std::uint8_t* at, std::uint32_t bgra)
{
    at[0] = static_cast<std::uint8_t>(bgra);
    at[1] = static_cast<std::uint8_t>(bgra >> 8);
    at[2] = static_cast<std::uint8_t>(bgra >> 16);
    at[3] = static_cast<std::uint8_t>(bgra >> 24);
}

}  // namespace

void ScriptedDisplaySource::MakePicture(Screen& screen, std::uint32_t pitch)
{
    // A pitch smaller than a row is raised to the row: width 100 with pitch 0 gives 400, while
    // pitch 512 leaves 112 bytes of junk after each row.
    const std::uint32_t row = screen.mode.width * 4;
    screen.pitch = pitch < row ? row : pitch;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(screen.pitch) * screen.mode.height,
                                                             kPaddingJunk);
    for (std::uint32_t y = 0; y < screen.mode.height; ++y)
        std::memset(pixels->data() + static_cast<std::size_t>(y) * screen.pitch, 0, row);
    // The old buffer is replaced, not cleared, so a surface that owns it keeps its picture. Nobody
    // has seen the new one, hence handedOut is false again.
    screen.pixels = std::move(pixels);
    screen.handedOut = false;
}

std::uint8_t* ScriptedDisplaySource::Writable(Screen& screen)
{
    // A picture a grab handed out stays as it was, whether or not its holder
    // still reads it: a holder that let go on another thread is seen only
    // through the count, which orders none of its reads before our writes.
    if (screen.handedOut) {
        screen.pixels = std::make_shared<std::vector<std::uint8_t>>(*screen.pixels);
        screen.handedOut = false;
    }
    return screen.pixels->data();
}

// The pointer leads into m_vScreens, which AddDisplay may reallocate, so it must not be kept after
// the mutex is released.
ScriptedDisplaySource::Screen* ScriptedDisplaySource::Find(std::uint8_t display)
{
    return display < m_vScreens.size() ? &m_vScreens[display] : nullptr;
}

const ScriptedDisplaySource::Screen* ScriptedDisplaySource::Find(std::uint8_t display) const
{
    return display < m_vScreens.size() ? &m_vScreens[display] : nullptr;
}

std::uint8_t ScriptedDisplaySource::AddDisplay(std::uint32_t width, std::uint32_t height, std::int32_t originX,
                                               std::int32_t originY, std::uint32_t pitch)
{
    std::lock_guard lock(m_mutex);
    Screen screen;
    screen.mode = {width, height, originX, originY};
    MakePicture(screen, pitch);
    m_vScreens.push_back(std::move(screen));
    return static_cast<std::uint8_t>(m_vScreens.size() - 1);
}

void ScriptedDisplaySource::Resize(std::uint8_t display, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t pitch)
{
    std::lock_guard lock(m_mutex);
    if (Screen* screen = Find(display)) {
        screen->mode.width = width;
        screen->mode.height = height;
        // The origin, the failures and the prepared mode stay as they were. After a change of size
        // Grab therefore returns EINVAL until Prepare is called with the new one.
        MakePicture(*screen, pitch);
    }
}

void ScriptedDisplaySource::Fill(std::uint8_t display,
                                 const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& pixel)
{
    // `pixel` runs with the mutex held. It must not call back into this source, because std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard lock(m_mutex);
    Screen* screen = Find(display);
    if (!screen)
        return;
    // Asked for once before the loops, so a picture that was handed out is copied a single time.
    std::uint8_t* bits = Writable(*screen);
    for (std::uint32_t y = 0; y < screen->mode.height; ++y)
        for (std::uint32_t x = 0; x < screen->mode.width; ++x)
            StorePixel(bits + static_cast<std::size_t>(y) * screen->pitch + x * 4u, pixel(x, y));
}

void ScriptedDisplaySource::SetPixel(std::uint8_t display, std::uint32_t x, std::uint32_t y, std::uint32_t bgra)
{
    std::lock_guard lock(m_mutex);
    Screen* screen = Find(display);
    // Tested before Writable, so a pixel outside the picture does not cause a copy either.
    if (!screen || x >= screen->mode.width || y >= screen->mode.height)
        return;
    StorePixel(Writable(*screen) + static_cast<std::size_t>(y) * screen->pitch + x * 4u, bgra);
}

void ScriptedDisplaySource::SetFailure(std::uint8_t display, Step step, int error)
{
    std::lock_guard lock(m_mutex);
    if (Screen* screen = Find(display))
        screen->failures[static_cast<int>(step)] = error;
}

void ScriptedDisplaySource::SetCursor(std::int32_t x, std::int32_t y, bool visible)
{
    std::lock_guard lock(m_mutex);
    m_cursor = {x, y, visible};
}

void ScriptedDisplaySource::SetCursorFailure(int error)
{
    std::lock_guard lock(m_mutex);
    m_nCursorFailure = error;
}

int ScriptedDisplaySource::GetPrepareCount(std::uint8_t display) const
{
    std::lock_guard lock(m_mutex);
    const Screen* screen = Find(display);
    return screen ? screen->prepareCount : 0;
}

std::uint8_t ScriptedDisplaySource::GetDisplayCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::uint8_t>(m_vScreens.size());
}

int ScriptedDisplaySource::GetMode(std::uint8_t display, DisplayMode& mode)
{
    std::lock_guard lock(m_mutex);
    const Screen* screen = Find(display);
    if (!screen)
        return ENODEV;
    // Zero means no failure is set; other values are returned as they are, and `mode` is left
    // untouched.
    if (int error = screen->failures[static_cast<int>(Step::Mode)])
        return error;
    mode = screen->mode;
    return kDisplayOk;
}

int ScriptedDisplaySource::Prepare(std::uint8_t display, const DisplayMode& mode)
{
    std::lock_guard lock(m_mutex);
    Screen* screen = Find(display);
    if (!screen)
        return ENODEV;
    // A failure set for this step leaves the prepared mode and the count as they were.
    if (int error = screen->failures[static_cast<int>(Step::Prepare)])
        return error;
    screen->prepared = mode;
    ++screen->prepareCount;
    return kDisplayOk;
}

int ScriptedDisplaySource::Grab(std::uint8_t display, Surface& surface)
{
    std::lock_guard lock(m_mutex);
    Screen* screen = Find(display);
    if (!screen)
        return ENODEV;
    if (int error = screen->failures[static_cast<int>(Step::Grab)])
        return error;
    // A grab is made at the prepared size, as the X server's would be; a
    // display that has changed since does not fit it.
    if (screen->prepared.width != screen->mode.width || screen->prepared.height != screen->mode.height)
        return EINVAL;
    surface.bits = screen->pixels->data();
    surface.pitch = screen->pitch;
    surface.width = screen->mode.width;
    surface.height = screen->mode.height;
    // Shared ownership keeps the bytes alive after a Resize or after the source itself is gone.
    surface.owner = screen->pixels;
    // Set under the same lock as the pointer is taken, so no Fill or SetPixel can slip in between
    // and write into the picture just handed out.
    screen->handedOut = true;
    return kDisplayOk;
}

int ScriptedDisplaySource::GetCursor(CursorState& cursor)
{
    std::lock_guard lock(m_mutex);
    if (m_nCursorFailure)
        return m_nCursorFailure;
    cursor = m_cursor;
    return kDisplayOk;
}

}  // namespace platform::display
