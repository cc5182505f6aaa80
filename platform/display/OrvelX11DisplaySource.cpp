// The X server as a display source: the monitors of RandR (the whole root
// window when RandR lists none), pixels through MIT-SHM (plain GetImage when
// shared memory cannot be attached, as on a remote server), the pointer
// through XFixes.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/display/OrvelDisplaySource.h"

namespace platform::display {

namespace {

// Xlib reports protocol errors to one process-wide handler. Ours records the
// errors of the connection that the current thread is using and passes every
// other error on to the handler that was there before.
thread_local ::Display* t_pTrapped = nullptr;
// Zero means no error so far. Later errors do not replace the first, which is the one that
// explains the others.
thread_local int t_nError = 0;
XErrorHandler g_previousHandler = nullptr;
std::once_flag g_handlerOnce;

// The handler runs on the thread that reads the error from the connection. As that thread holds
// the connection's mutex during a trap, the thread-local values belong to the requests it made
// itself.
int OnXError(::Display* display, XErrorEvent* event)
{
    if (display == t_pTrapped) {
        if (t_nError == 0)
            t_nError = event->error_code;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

// Catches errors for the length of a scope, and must be created with the connection's mutex held.
// Traps do not nest: the destructor clears t_pTrapped instead of restoring an earlier value.
class ErrorTrap {
public:
    explicit ErrorTrap(::Display* display) : m_pDisplay(display)
    {
        t_pTrapped = display;
        t_nError = 0;
    }
    ~ErrorTrap() { t_pTrapped = nullptr; }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // The first error of the requests made so far, after a round trip.
    int Sync()
    {
        // Requests without a reply, such as XShmAttach, report errors only later. XSync waits
        // until the server has handled them, so that t_nError is complete when it is read.
        XSync(m_pDisplay, False);
        return t_nError;
    }
    // Enough after a request that waits for its own reply, such as XGetImage, because the error
    // arrives in place of the reply.
    int Error() const { return t_nError; }

private:
    ::Display* m_pDisplay;
};

// The connection, shared by the source and every grab buffer still held.
// Xlib is not told to lock (that must happen before any other Xlib call of
// the process); every call on the connection holds `mutex` instead.
struct Connection {
    ::Display* display = nullptr;
    std::mutex mutex;
    // Runs when the last owner lets go, so no other thread can be using the connection and no lock
    // is needed.
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

// Whether an image holds 32-bit pixels with blue in the lowest byte.
bool IsBgra32(const XImage* image)
{
    // With these masks and the low byte first, the pixel value 0x00RRGGBB lies in memory as B, G,
    // R and a fourth byte, which is the layout a Surface is given here.
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
           image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
}

// A shared-memory image attached to the server.
struct SharedImage {
    // Keeps the connection open for the detach below, even when a surface outlives the display
    // source.
    std::shared_ptr<Connection> connection;
    XImage* image = nullptr;
    // XShmCreateImage stores the address of this member in the image, so a SharedImage must not be
    // copied or moved after that.
    XShmSegmentInfo segment{};
    bool attached = false;

    ~SharedImage()
    {
        // The server is told to detach, and is waited for, before the memory is unmapped here. An
        // error is trapped and dropped, since nothing could be done about it in a destructor.
        if (attached) {
            std::lock_guard lock(connection->mutex);
            ErrorTrap trap(connection->display);
            XShmDetach(connection->display, &segment);
            trap.Sync();
        }
        // For a shared image this frees the XImage alone; the pixels belong to the segment and are
        // unmapped below.
        if (image)
            XDestroyImage(image);
        if (segment.shmaddr && segment.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(segment.shmaddr);
    }
};

// An image read with plain GetImage; freed without a request.
struct PlainImage {
    XImage* image = nullptr;
    ~PlainImage()
    {
        // Here the pixels were allocated by XGetImage, and XDestroyImage frees them together with
        // the image.
        if (image)
            XDestroyImage(image);
    }
};

// The mutex guards the connection, not the slots: Prepare and Grab change a slot without it. Calls
// for one display must therefore not overlap, while calls for different displays may.
class X11DisplaySource final : public IDisplaySource {
public:
    explicit X11DisplaySource(std::shared_ptr<Connection> connection) : m_spConnection(std::move(connection))
    {
        ::Display* display = m_spConnection->display;
        const int screen = DefaultScreen(display);
        m_root = RootWindow(display, screen);
        m_pVisual = DefaultVisual(display, screen);
        m_nDepth = DefaultDepth(display, screen);
        int major = 0, minor = 0, event = 0, error = 0;
        Bool pixmaps = False;
        // This tells only that the server has the extension. Whether it can attach our memory
        // shows at the first Grab, in MakeShared.
        m_bShm = XShmQueryVersion(display, &major, &minor, &pixmaps) == True;
        // XRRGetMonitors needs RandR 1.5, so an older server is treated as one without RandR.
        m_bRandr = XRRQueryExtension(display, &event, &error) && XRRQueryVersion(display, &major, &minor) &&
                   (major > 1 || (major == 1 && minor >= 5));
        m_bFixes = XFixesQueryExtension(display, &event, &error) == True;
        // No lock is needed yet, as the connection is not shared with another thread during
        // construction.
        m_vMonitors = QueryMonitors();
        // The number of displays is fixed here. A monitor added later gets no slot, and one that
        // goes away makes GetMode return ENODEV.
        m_vSlots.resize(m_vMonitors.size());
    }

    std::uint8_t GetDisplayCount() const override
    {
        return static_cast<std::uint8_t>(m_vSlots.size() > 255 ? 255 : m_vSlots.size());
    }

    int GetMode(std::uint8_t display, DisplayMode& mode) override
    {
        if (display >= m_vSlots.size())
            return ENODEV;
        std::lock_guard lock(m_spConnection->mutex);
        // Asked anew each time, so a new resolution or position shows up here. Grab goes on using
        // the mode given to Prepare until Prepare is called again.
        const auto monitors = QueryMonitors();
        if (display >= monitors.size())
            return ENODEV;
        mode = monitors[display];
        return kDisplayOk;
    }

    int Prepare(std::uint8_t display, const DisplayMode& mode) override
    {
        if (display >= m_vSlots.size())
            return ENODEV;
        if (mode.width == 0 || mode.height == 0)
            return EINVAL;
        Slot& slot = m_vSlots[display];
        // The old buffer has the old size, so the next grab must make another. A surface that
        // still holds it keeps it alive; otherwise its destructor runs here and takes the
        // connection's mutex.
        slot.shared.reset();
        slot.mode = mode;
        slot.prepared = true;
        return kDisplayOk;
    }

    int Grab(std::uint8_t display, Surface& surface) override
    {
        if (display >= m_vSlots.size())
            return ENODEV;
        Slot& slot = m_vSlots[display];
        if (!slot.prepared)
            return EINVAL;
        if (m_bShm) {
            const int result = GrabShared(slot, surface);
            // Only ENOTCONN leads to plain reads. Other errors, such as a failed shmget, go to the
            // caller, and the next Grab tries shared memory again.
            if (result != ENOTCONN)
                return result;
            // Shared memory cannot be attached (a remote server): plain reads from now on.
            m_bShm = false;
        }
        return GrabPlain(slot, surface);
    }

    int GetCursor(CursorState& cursor) override
    {
        std::lock_guard lock(m_spConnection->mutex);
        ::Display* display = m_spConnection->display;
        // Without a trap an error could reach Xlib's default handler, which ends the process. If
        // no cursor image comes back, XQueryPointer below is tried instead.
        ErrorTrap trap(display);
        if (m_bFixes) {
            if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
                cursor.x = image->x;
                cursor.y = image->y;
                // A pointer made invisible is drawn with a wholly transparent image.
                bool visible = false;
                // Each pixel is an unsigned long with ARGB in its low 32 bits. Where long has 64
                // bits, the mask below keeps the upper half out of the alpha value.
                const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
                for (std::size_t i = 0; i < count && !visible; ++i)
                    visible = ((image->pixels[i] >> 24) & 0xFF) != 0;
                cursor.visible = visible;
                XFree(image);
                return kDisplayOk;
            }
        }
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int buttons = 0;
        // False means that the pointer is on another screen of the server than m_root.
        if (!XQueryPointer(display, m_root, &root, &child, &rootX, &rootY, &x, &y, &buttons))
            return ENODEV;
        // This request tells nothing about the pointer's image, so it is reported as visible.
        cursor = {rootX, rootY, true};
        return kDisplayOk;
    }

private:
    struct Slot {
        DisplayMode mode;
        bool prepared = false;
        std::shared_ptr<SharedImage> shared;
    };

    // Under the connection's mutex.
    std::vector<DisplayMode> QueryMonitors()
    {
        ::Display* display = m_spConnection->display;
        std::vector<DisplayMode> monitors;
        if (m_bRandr) {
            int count = 0;
            // True asks for active monitors only. Entries without an area are skipped, so indices
            // count the usable monitors.
            if (XRRMonitorInfo* info = XRRGetMonitors(display, m_root, True, &count)) {
                for (int i = 0; i < count; ++i)
                    if (info[i].width > 0 && info[i].height > 0)
                        monitors.push_back({static_cast<std::uint32_t>(info[i].width),
                                            static_cast<std::uint32_t>(info[i].height), info[i].x, info[i].y});
                XRRFreeMonitors(info);
            }
        }
        // The whole root window stands in as a single display at 0, 0. The list stays empty only
        // if that query fails too.
        if (monitors.empty()) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, m_root, &attributes) && attributes.width > 0 && attributes.height > 0)
                monitors.push_back({static_cast<std::uint32_t>(attributes.width),
                                    static_cast<std::uint32_t>(attributes.height), 0, 0});
        }
        return monitors;
    }

    // ENOTCONN when the server cannot attach shared memory.
    int MakeShared(Slot& slot)
    {
        // Created before the lock is taken, so on an early return it is destroyed after the
        // unlock. `attached` is still false then, and the destructor sends no request.
        auto shared = std::make_shared<SharedImage>();
        shared->connection = m_spConnection;
        ::Display* display = m_spConnection->display;
        std::lock_guard lock(m_spConnection->mutex);
        shared->image = XShmCreateImage(display, m_pVisual, static_cast<unsigned>(m_nDepth), ZPixmap, nullptr,
                                        &shared->segment, slot.mode.width, slot.mode.height);
        if (!shared->image)
            return ENOTCONN;
        if (!IsBgra32(shared->image))
            return ENOTSUP;
        // Taken from the image, because bytes_per_line may include padding. At 1920 x 1080 without
        // padding this is 7680 * 1080 = 8294400 bytes.
        const std::size_t bytes = static_cast<std::size_t>(shared->image->bytes_per_line) * shared->image->height;
        shared->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shared->segment.shmid < 0)
            return errno;
        shared->segment.shmaddr = static_cast<char*>(shmat(shared->segment.shmid, nullptr, 0));
        // Marked for removal at once: it goes when both sides have detached.
        const bool mapped = shared->segment.shmaddr != reinterpret_cast<char*>(-1);
        // Saved at once, because the shmctl below may overwrite errno.
        const int mapError = errno;
        if (!mapped) {
            // A System V segment outlives its process unless it is removed, so the failure path
            // must remove it as well.
            shmctl(shared->segment.shmid, IPC_RMID, nullptr);
            shared->segment.shmaddr = nullptr;
            return mapError;
        }
        // The image was created without data, as its size had to be known before the segment could
        // be made.
        shared->image->data = shared->segment.shmaddr;
        // The server writes the pixels into the segment, so it needs more than read access.
        shared->segment.readOnly = False;
        ErrorTrap trap(display);
        const Bool attached = XShmAttach(display, &shared->segment);
        // The server must have attached by its id before the segment is marked for removal, since
        // some systems refuse new attachments afterwards.
        const int error = trap.Sync();
        shmctl(shared->segment.shmid, IPC_RMID, nullptr);
        if (!attached || error != 0)
            return ENOTCONN;
        // Set only once the server has confirmed, as the destructor sends a detach for whatever is
        // marked here.
        shared->attached = true;
        slot.shared = std::move(shared);
        return kDisplayOk;
    }

    int GrabShared(Slot& slot, Surface& surface)
    {
        // A buffer that an earlier grab's holder still reads is left to it.
        if (!slot.shared || slot.shared.use_count() > 1) {
            slot.shared.reset();
            if (const int result = MakeShared(slot))
                return result;
        }
        std::lock_guard lock(m_spConnection->mutex);
        ErrorTrap trap(m_spConnection->display);
        const Bool read = XShmGetImage(m_spConnection->display, m_root, slot.shared->image, slot.mode.originX,
                                       slot.mode.originY, AllPlanes);
        // XShmGetImage waits for its reply, so no Sync is needed. An error can mean that the
        // prepared rectangle no longer lies inside the root window, for instance after the
        // resolution was reduced.
        if (!read || trap.Error() != 0)
            return EIO;
        XImage* image = slot.shared->image;
        surface.bits = reinterpret_cast<const std::uint8_t*>(image->data);
        surface.pitch = static_cast<std::uint32_t>(image->bytes_per_line);
        surface.width = static_cast<std::uint32_t>(image->width);
        surface.height = static_cast<std::uint32_t>(image->height);
        surface.owner = slot.shared;
        return kDisplayOk;
    }

    // Each call gets a new image from the server, so surfaces of earlier grabs are unaffected and
    // the slot keeps no buffer.
    int GrabPlain(Slot& slot, Surface& surface)
    {
        auto plain = std::make_shared<PlainImage>();
        {
            std::lock_guard lock(m_spConnection->mutex);
            ErrorTrap trap(m_spConnection->display);
            plain->image = XGetImage(m_spConnection->display, m_root, slot.mode.originX, slot.mode.originY,
                                     slot.mode.width, slot.mode.height, AllPlanes, ZPixmap);
            if (!plain->image || trap.Error() != 0)
                return EIO;
        }
        if (!IsBgra32(plain->image))
            return ENOTSUP;
        surface.bits = reinterpret_cast<const std::uint8_t*>(plain->image->data);
        surface.pitch = static_cast<std::uint32_t>(plain->image->bytes_per_line);
        surface.width = static_cast<std::uint32_t>(plain->image->width);
        surface.height = static_cast<std::uint32_t>(plain->image->height);
        surface.owner = std::move(plain);
        return kDisplayOk;
    }

    std::shared_ptr<Connection> m_spConnection;
    Window m_root = 0;
    Visual* m_pVisual = nullptr;
    int m_nDepth = 0;
    std::atomic<bool> m_bShm{false};  // cleared by whichever worker finds shared memory refused
    bool m_bRandr = false;
    bool m_bFixes = false;
    std::vector<DisplayMode> m_vMonitors;
    std::vector<Slot> m_vSlots;
};

}  // namespace

std::shared_ptr<IDisplaySource> OpenX11DisplaySource(const char* name, int& error)
{
    error = kDisplayOk;
    try {
        // Installed once for the process. A second installation would return OnXError as the
        // previous handler, and it would then call itself without end for errors that are not
        // trapped.
        std::call_once(g_handlerOnce, [] { g_previousHandler = XSetErrorHandler(OnXError); });
        auto connection = std::make_shared<Connection>();
        // A null name makes Xlib use the DISPLAY environment variable.
        connection->display = XOpenDisplay(name);
        if (!connection->display) {
            error = ECONNREFUSED;
            return nullptr;
        }
        auto source = std::make_shared<X11DisplaySource>(std::move(connection));
        if (source->GetDisplayCount() == 0) {
            error = ENODEV;
            return nullptr;
        }
        return source;
    }
    catch (...) {
        // Every exception ends here and is reported as ENOMEM, so none reaches the caller.
        error = ENOMEM;
        return nullptr;
    }
}

}  // namespace platform::display
