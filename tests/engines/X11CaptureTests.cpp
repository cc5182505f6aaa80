// Capture from a real X server: an Xvfb of the test's own, drawn on with
// plain Xlib.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include "common/image/Display.h"
#include "command/engines/TilesProvider.h"
#include "platform/display/OrvelPointerVisibility.h"
#include "tests/engines/ScreenTestSupport.h"
#include "tests/mfcext/XvfbServer.h"
#include "tests/support/Wait.h"

namespace {

class XvfbServer {
public:
    // Xvfb with one 24-bit screen of width x height and a black root.
    // `extra`: further options of the server.
    XvfbServer(int width, int height, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> options = {"-br"};
        options.insert(options.end(), extra.begin(), extra.end());
        m_name = orvel::test::StartXvfb(ORVEL_XVFB, m_server,
                                        std::to_string(width) + "x" + std::to_string(height) + "x24", options);
    }

    const std::string& Name() const { return m_name; }

private:
    std::unique_ptr<orvel::test::ChildProcess> m_server;
    std::string m_name;
};

void Fill(::Display* x, unsigned long rgb, int left, int top, unsigned width, unsigned height)
{
    const Window root = DefaultRootWindow(x);
    GC gc = XCreateGC(x, root, 0, nullptr);
    XSetForeground(x, gc, rgb);
    XSetSubwindowMode(x, gc, IncludeInferiors);
    XFillRectangle(x, root, gc, left, top, width, height);
    XFreeGC(x, gc);
    XSync(x, False);
}

// Xvfb draws its pointer into the screen's memory (a software pointer), and
// with -fbdir that memory is a file in XWD form: the count of lit bytes of a
// black screen tells whether a pointer is drawn on it.
std::size_t LitBytes(const std::string& screenFile)
{
    std::ifstream in(screenFile, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto field = [&](std::size_t index) -> std::uint32_t {
        const std::size_t at = index * 4;
        if (bytes.size() < at + 4)
            return 0;
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
               bytes[at + 3];
    };
    // Header size, then the colours (12 bytes each, their count at field 19), then the pixels.
    const std::size_t pixels = field(0) + std::size_t{field(19)} * 12;
    std::size_t lit = 0;
    for (std::size_t i = pixels; i < bytes.size(); ++i)
        lit += bytes[i] != 0;
    return lit;
}

}  // namespace

TEST(X11Pointer, HidingThePointerTakesItOffTheScreenUntilItIsShownAgain)
{
    char folder[] = "/tmp/orvel-xvfb-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string screenFile = std::string(folder) + "/Xvfb_screen0";
    struct Cleanup {
        const char* folder;
        std::string file;
        ~Cleanup()
        {
            std::remove(file.c_str());
            rmdir(folder);
        }
    } cleanup{folder, screenFile};
    {
        XvfbServer server(320, 240, {"-fbdir", folder});
        if (server.Name().empty())
            GTEST_SKIP() << "Xvfb is not available";
        const char* previous = std::getenv("DISPLAY");
        const std::string saved = previous ? previous : "";
        setenv("DISPLAY", server.Name().c_str(), 1);
        ::Display* x = XOpenDisplay(server.Name().c_str());
        ASSERT_NE(x, nullptr);
        // A desktop's pointer, as a session sets one on the root window.
        XDefineCursor(x, DefaultRootWindow(x), XCreateFontCursor(x, XC_left_ptr));
        XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 100, 100);
        XSync(x, False);
        // The server draws its pointer when it next goes idle.
        const auto drawn = [&] { return LitBytes(screenFile) > 0; };
        const auto gone = [&] { return LitBytes(screenFile) == 0; };
        ASSERT_TRUE(orvel::test::WaitUntil(drawn)) << "the server draws its pointer at first";

        EXPECT_EQ(platform::display::ShowPointer(false), -1);
        EXPECT_TRUE(orvel::test::WaitUntil(gone));
        // Hidden twice, shown once: still hidden, as the count says.
        EXPECT_EQ(platform::display::ShowPointer(false), -2);
        EXPECT_EQ(platform::display::ShowPointer(true), -1);
        XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 150, 120);
        XSync(x, False);
        EXPECT_FALSE(orvel::test::WaitUntil(drawn, std::chrono::milliseconds(300)));
        EXPECT_EQ(platform::display::ShowPointer(true), 0);
        EXPECT_TRUE(orvel::test::WaitUntil(drawn));

        XCloseDisplay(x);
        if (previous)
            setenv("DISPLAY", saved.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
}

TEST(X11Capture, CapturesWhatWasDrawnAndWherePointerIs)
{
    XvfbServer server(320, 240);
    ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server.Name().c_str(), 1);
    ::Display* x = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(x, nullptr);
    Fill(x, 0xFF0000, 10, 20, 30, 40);
    Fill(x, 0x0000FF, 100, 100, 50, 10);
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 123, 45);
    XSync(x, False);

    {
        Platform::Display display(Platform::Display::kInitCapture);
        ASSERT_EQ(display.GetDisplays(), std::vector<int>{0});
        const auto images = display.CaptureAllDisplays();
        ASSERT_EQ(images.size(), 1u);
        const IOrvelImage& image = *images[0];
        ASSERT_EQ(image.GetWidth(), 320);
        ASSERT_EQ(image.GetHeight(), 240);
        ASSERT_EQ(image.GetBuffer()->GetSize(), 320u * 240 * 4);
        for (std::uint32_t py = 0; py < 240; ++py)
            for (std::uint32_t px = 0; px < 320; ++px) {
                std::uint32_t expected = 0;
                if (px >= 10 && px < 40 && py >= 20 && py < 60)
                    expected = 0xFF0000;  // bytes B 0, G 0, R 0xFF
                else if (px >= 100 && px < 150 && py >= 100 && py < 110)
                    expected = 0x0000FF;
                ASSERT_EQ(orvel::test::PixelOf(image, px, py) & 0xFFFFFF, expected) << px << "," << py;
            }
        std::int32_t cx = 0, cy = 0;
        ASSERT_TRUE(display.GetCursorPosition(cx, cy));
        EXPECT_EQ(cx, 123);
        EXPECT_EQ(cy, 45);
    }

    {
        CTilesProvider provider(64, 64, 75);
        EXPECT_EQ(provider.GetChangedTiles().size(), 20u);
        EXPECT_TRUE(provider.GetChangedTiles().empty());
        Fill(x, 0x00FF00, 200, 70, 4, 4);
        const auto tiles = provider.GetChangedTiles();
        ASSERT_EQ(tiles.size(), 1u);
        EXPECT_EQ(tiles[0]->GetRow(), 1);
        EXPECT_EQ(tiles[0]->GetColumn(), 3);
        std::uint16_t fx = 0, fy = 0;
        ASSERT_TRUE(provider.GetCursorPosition(fx, fy));
        EXPECT_EQ(fx, 123);
        EXPECT_EQ(fy, 45);
    }
    XCloseDisplay(x);
}
