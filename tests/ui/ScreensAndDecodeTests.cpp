/*
 * Checks screen queries and picture decoding without real monitors or picture files. The screen
 * tests install a scripted list of monitors as a source shared by the whole process, read back
 * areas, nearest monitor and DPI, and clear the source at their end so that later tests don't see
 * it. The decode tests encode pictures in memory, cut or alter their bytes or set limits, and then
 * look at the size, the pixels and the error text. Under a student's limits a picture too large or
 * damaged gives no picture at all, while the decode without limits keeps what it can of damaged
 * data.
 */
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <QtCore/QBuffer>
#include <QtWidgets/QWidget>
#include <turbojpeg.h>

#include "platform/ui/ImageDecode.h"
#include "platform/ui/Screens.h"
#include "platform/ui/Window.h"

using namespace orvel::ui;

namespace {

// Clears the source when the test's scope ends, however the test is left.
struct ScreensGuard {
    ~ScreensGuard() { SetScreenSource(nullptr); }
};

MonitorInfo Monitor(Rect bounds, float dpi, bool primary = false)
{
    // The work area stops 40 above the bottom, as with a taskbar there: a monitor 1080 high has a
    // work area down to 1040.
    return MonitorInfo{bounds, Rect{bounds.left, bounds.top, bounds.right, bounds.bottom - 40}, dpi, primary};
}

std::vector<std::uint8_t> EncodeJpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                     int flags = 0)
{
    // Three bytes for each pixel, with no padding between rows. The cast comes first so that the
    // product is not formed in int.
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    tjhandle tj = tjInitCompress();
    // Given a null buffer, the library allocates the output itself, so it goes back through tjFree
    // once the bytes are copied.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // The 0 is the pitch and means packed rows. TJSAMP_444 keeps all three components at full
    // size, which the block counts in the later tests rely on, and quality 95 keeps a flat colour
    // within their tolerances.
    EXPECT_EQ(tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &outSize, TJSAMP_444, 95, flags), 0);
    std::vector<std::uint8_t> bytes(out, out + outSize);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

std::vector<std::uint8_t> EncodeWithQt(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

TEST(Screens, ScriptedMonitorsGiveVirtualScreenPrimaryAndNearest)
{
    ScreensGuard guard;
    auto screens = std::make_shared<ScriptedScreens>(std::vector<MonitorInfo>{
        Monitor({-1280, 0, 0, 1024}, 120), Monitor({0, 0, 1920, 1080}, 144, true), Monitor({1920, 200, 3200, 920}, 96)});
    SetScreenSource(screens);

    // The smallest box round all three monitors: left and top from the first and second, right
    // 3200 from the third, bottom 1080 from the primary. It also takes in places that no monitor
    // shows.
    EXPECT_EQ(GetVirtualScreenRect(), (Rect{-1280, 0, 3200, 1080}));
    EXPECT_EQ(GetPrimaryMonitorDpi(), 144.0f);
    EXPECT_EQ(GetPrimaryWorkArea(), (Rect{0, 0, 1920, 1040}));
    // Most overlap wins; outside every monitor the nearest one.
    EXPECT_EQ(MonitorFromRect({-100, 10, 300, 50}).dpi, 144.0f);
    // Here 600 columns lie on the left monitor and 50 on the primary, so the left one wins; in the
    // case before it was 100 against 300 for the primary.
    EXPECT_EQ(MonitorFromRect({-600, 10, 50, 50}).dpi, 120.0f);
    EXPECT_EQ(MonitorFromRect({3300, 500, 3400, 600}).dpi, 96.0f);
    // Nothing reaches down to y 5000. The primary is nearest, as its bottom edge is at 1080 and x
    // 100 lies within it, while the left monitor ends at 1024 and off to the side.
    EXPECT_EQ(MonitorFromRect({100, 5000, 200, 5100}).dpi, 144.0f);

    screens->SetCursorPos({7, 9});
    EXPECT_EQ(GetCursorPos(), (Point{7, 9}));
}

TEST(Screens, WindowDpiIsTheDpiOfItsMonitor)
{
    ScreensGuard guard;
    SetScreenSource(std::make_shared<ScriptedScreens>(
        std::vector<MonitorInfo>{Monitor({0, 0, 1000, 800}, 96, true), Monitor({1000, 0, 2000, 800}, 168)}));
    QWidget window;
    // x 1200 is on the second monitor, which runs from 1000 to 2000; the move to 100 below puts
    // the window on the first.
    window.setGeometry(1200, 100, 300, 200);
    QWidget child(&window);
    // The question is put to the child, whose own position counts from its parent's corner. Taken
    // as a screen position it would fall on the first monitor and give 96.
    EXPECT_EQ(GetWindowMonitorDpi(&child), 168.0f);
    window.move(100, 100);
    EXPECT_EQ(GetWindowMonitorDpi(&child), 96.0f);
    // Without a window the answer is the default DPI, although a source is installed.
    EXPECT_EQ(GetWindowMonitorDpi(nullptr), kDefaultDpi);
}

TEST(Screens, AMonitorsDpiComesFromTheFirstSourceThatSaysMoreThan96)
{
    struct Case {
        float desktop, server, monitor, expected;
    };
    // A desktop value above 96 is used unchanged, so 130 stays 130 whatever the others say. Values
    // from the server or the monitor are brought to a step: 144.1 gives 144, 163 gives 168 and 108
    // gives 120, all multiples of 24. Values of 5000 are passed over like missing ones.
    const Case cases[] = {
        {144, 96, 92, 144},    // the desktop's text DPI says 150 %
        {130, 192, 300, 130},  // taken as it is
        {96, 96, 92, 96},      // an ordinary desktop and monitor
        {96, 144.1f, 95.8f, 144},  // an X server of 144 dpi (Xvfb -dpi 144), monitors reported at 96
        {96, 96, 163, 168},    // 27 inch, 4K
        {96, 0, 108, 120},     //
        {96, 60, 60, 96},      // never below 96
        {72, 0, 0, 96},        //
        {96, 0, 0, 96},        // no size known
        {5000, 5000, 5000, 96},  // nothing that makes sense
        {0, 0, 144, 144},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EffectiveScreenDpi(c.desktop, c.server, c.monitor), c.expected)
            << c.desktop << " " << c.server << " " << c.monitor;
}

namespace {
// Keeps the wParam of each DPI message in order of arrival, so a test sees the value and also how
// often it was told.
class DpiRecorder : public Window {
public:
    using Window::Window;
    std::intptr_t OnMessage(UINT message, WPARAM wParam, LPARAM) override
    {
        if (message == kWmDpiChanged)
            told.push_back(wParam);
        return 0;
    }
    std::vector<WPARAM> told;
};
}  // namespace

TEST(Screens, TheWholeWindowTreeIsToldTheDpiOfItsMonitor)
{
    SetScreenSource(ScriptedScreens::Single(1920, 1080, 144));
    QWidget top;  // no window of the layer itself
    auto* panel = new DpiRecorder(&top);
    auto* inner = new QWidget(panel);
    // A plain widget stands between the two recorders, so the message has to pass through widgets
    // that cannot receive it themselves.
    auto* control = new DpiRecorder(inner);
    SendDpiToWindowTree(&top);
    // The DPI stands in both halves of the wParam, here 144 above and 144 below. A list of one
    // also demands that nobody is told twice.
    const std::vector<WPARAM> once{(144u << 16) | 144u};
    EXPECT_EQ(panel->told, once);
    EXPECT_EQ(control->told, once);
    EXPECT_EQ(DpiFromWParam(once[0]), 144.0f);
    // Only EXPECT checks stand above, and they let the test go on when they fail, so this line is
    // still reached.
    SetScreenSource(nullptr);
}

TEST(Screens, AWatchedWindowTellsItsTreeTheDpiWhenFirstShown)
{
    SetScreenSource(ScriptedScreens::Single(1920, 1080, 120));
    DpiRecorder top;
    auto* control = new DpiRecorder(&top);
    WatchWindowDpi(control);  // any window of the tree names its top-level window
    WatchWindowDpi(&top);     // once is enough
    // Watching sends nothing by itself; the first show does.
    EXPECT_TRUE(control->told.empty());
    top.show();
    const std::vector<WPARAM> once{(120u << 16) | 120u};
    EXPECT_EQ(top.told, once);
    EXPECT_EQ(control->told, once);
    top.hide();
    top.show();
    EXPECT_EQ(control->told, once) << "a second show changes no DPI";
    SetScreenSource(nullptr);
}

TEST(ImageDecode, JpegDecodesToItsColourAndReusesAMatchingBuffer)
{
    const auto jpeg = EncodeJpeg(300, 180, 200, 40, 10);
    QImage image;
    ASSERT_TRUE(DecodeImage(jpeg.data(), jpeg.size(), image));
    EXPECT_EQ(image.size(), QSize(300, 180));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    const QColor c = image.pixelColor(150, 90);
    // JPEG is lossy, so even a flat colour may come back a few steps off.
    EXPECT_NEAR(c.red(), 200, 3);
    EXPECT_NEAR(c.green(), 40, 3);
    EXPECT_NEAR(c.blue(), 10, 3);

    // constBits does not detach the image, so this is the address of the pixels the first decode
    // wrote. The second picture has the same size and format and must land in the same memory.
    const uchar* before = image.constBits();
    const auto blue = EncodeJpeg(300, 180, 0, 0, 250);
    ASSERT_TRUE(DecodeImage(blue.data(), blue.size(), image));
    EXPECT_EQ(image.constBits(), before);
    EXPECT_NEAR(image.pixelColor(10, 10).blue(), 250, 3);
}

TEST(ImageDecode, PngAndBmpDecode)
{
    QImage source(5, 3, QImage::Format_ARGB32);
    source.fill(QColor(10, 200, 30));
    for (const char* format : {"PNG", "BMP"}) {
        const auto bytes = EncodeWithQt(source, format);
        Size size;
        // The size is read from the encoded bytes alone, before there is any image to decode into.
        ASSERT_TRUE(ReadImageSize(bytes.data(), bytes.size(), size)) << format;
        EXPECT_EQ(size, (Size{5, 3})) << format;
        QImage image;
        ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), image)) << format;
        // (4, 2) is the last pixel of the last row, so a decode that stopped early would show
        // here.
        EXPECT_EQ(image.pixelColor(4, 2), QColor(10, 200, 30)) << format;
    }
}

TEST(ImageDecode, RefusesGarbageAndHostileSidesBeforeAllocating)
{
    // Starts as a valid picture, so that a null one afterwards shows that a failed decode clears
    // what it was given.
    QImage image(2, 2, QImage::Format_RGB32);
    std::string error;

    const std::vector<std::uint8_t> garbage{1, 2, 3, 4, 5};
    EXPECT_FALSE(DecodeImage(garbage.data(), garbage.size(), image, &error));
    EXPECT_TRUE(image.isNull());
    EXPECT_FALSE(error.empty());
    // No data at all is refused as well, and the error argument may be left out.
    EXPECT_FALSE(DecodeImage(nullptr, 0, image));

    // A PNG header announcing 16385 × 1, and one announcing 0 × 5, with no data behind.
    auto png = EncodeWithQt(QImage(1, 1, QImage::Format_ARGB32), "PNG");
    // A PNG has its width at byte 16 and its height at byte 20, after 8 bytes of signature, 4 of
    // length and 4 of chunk name. Both are big-endian: 16385 becomes 0, 0, 0x40, 1.
    auto setPngSides = [&](std::uint32_t w, std::uint32_t h) {
        for (int i = 0; i < 4; ++i) {
            png[16 + i] = std::uint8_t(w >> (24 - 8 * i));
            png[20 + i] = std::uint8_t(h >> (24 - 8 * i));
        }
    };
    Size size;
    // With a height of 1 the picture would need few pixels, so the refusal has to come from the
    // side and not from the area.
    setPngSides(16385, 1);
    EXPECT_FALSE(ReadImageSize(png.data(), png.size(), size, &error));
    EXPECT_NE(error.find("16385x1"), std::string::npos) << error;
    setPngSides(0, 5);
    EXPECT_FALSE(DecodeImage(png.data(), png.size(), image));

    // A JPEG whose frame header says 20000 pixels wide.
    auto jpeg = EncodeJpeg(16, 16, 1, 2, 3);
    // Looks for the baseline frame marker FF C0. Two bytes of length, one of precision and two of
    // height follow it, so the width is at i + 7 and i + 8. 20000 is 0x4E20, written as 0x4E and
    // 0x20.
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 7] = 20000 >> 8;
            jpeg[i + 8] = 20000 & 0xFF;
            break;
        }
    }
    EXPECT_FALSE(ReadImageSize(jpeg.data(), jpeg.size(), size));

    // A cut JPEG still decodes what it has; a header alone is refused by the decoder.
    const auto whole = EncodeJpeg(64, 64, 9, 9, 9);
    // The first 20 bytes are the start marker and the JFIF segment, so the data ends before any
    // frame header.
    EXPECT_FALSE(DecodeImage(whole.data(), 20, image));
}

namespace {

// A JPEG of noise, whose scan is most of its bytes.
std::vector<std::uint8_t> NoiseJpeg(int width, int height)
{
    std::vector<unsigned char> rgb(std::size_t(width) * height * 3);
    // Bits 13 to 20 of the product are kept. Neighbouring bytes come out unlike each other, so
    // they compress badly, and yet the picture is the same on every run.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_444, 90, 0);
    std::vector<std::uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

}  // namespace

TEST(ImageDecode, AStudentsPictureIsBoundedByItsLimitsBeforeAnyPixelIsTaken)
{
    const auto limits = StudentPictureLimits(Size{300, 180});
    struct Case {
        int width, height;
        const char* error;  // empty: taken
    };
    // The first case is exactly at the limit and is taken; one column or one row more is refused.
    const std::vector<Case> cases = {
        {300, 180, ""},
        {301, 180, "picture size 301x180 above the limit 300x180"},
        {300, 181, "picture size 300x181 above the limit 300x180"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        for (const char* format : {"JPEG", "PNG", "BMP"}) {
            SCOPED_TRACE(format);
            QImage source(c.width, c.height, QImage::Format_RGB32);
            source.fill(Qt::darkCyan);
            const auto bytes = std::string(format) == "JPEG" ? EncodeJpeg(c.width, c.height, 0, 128, 128)
                                                             : EncodeWithQt(source, format);
            Size size;
            std::string error;
            QImage image(2, 2, QImage::Format_RGB32);
            const bool taken = *c.error == '\0';
            // Reading the size and decoding must give the same verdict, so a caller may ask for
            // the size first and rely on the answer.
            EXPECT_EQ(ReadImageSize(bytes.data(), bytes.size(), size, limits, &error), taken) << error;
            EXPECT_EQ(DecodeImage(bytes.data(), bytes.size(), image, limits, &error), taken) << error;
            if (taken) {
                EXPECT_EQ(image.size(), QSize(c.width, c.height));
            } else {
                EXPECT_EQ(error, c.error);
                EXPECT_TRUE(image.isNull());
                // The program's own pictures keep the layer's limits.
                EXPECT_TRUE(DecodeImage(bytes.data(), bytes.size(), image));
            }
        }
    }
}

// A picture is decoded no larger than where it shows: a JPEG at the largest
// of the decoder's scales that fits, down to an eighth; past that, and for
// any other picture larger, refused before any pixel is taken. A progressive
// JPEG is held whole by the decoder whatever the scale: it is scaled only
// while that takes no more than a picture of three full components of the
// sides it shows in (here 28 x 16 blocks; 201 x 100 holds 26 x 13, 224 x 128
// all of them, 225 x 128 and 224 x 129 a row of blocks more, 3592 x 8 one
// block more).
TEST(ImageDecode, APictureLargerThanWhereItShowsIsDecodedAtTheLargestScaleThatFitsOrRefused)
{
    // The limits on the sides are as wide as the layer allows, so in these cases the refusals come
    // from fitSides alone.
    auto limits = StudentPictureLimits(Size{kMaxImageSide, kMaxImageSide});
    limits.fitSides = Size{200, 100};
    struct Case {
        const char* format;
        int width, height;
        QSize decoded;  // empty: refused
    };
    // The decoder scales by eighths and rounds each side up. 201 x 100 is too wide as it is; at
    // 7/8 it is 175.875 x 87.5, so 176 x 88. 1601 x 800 at 1/8 is still 201 wide and is refused.
    // 224 x 128 at 7/8 would be 112 high, so it is taken at 6/8, 168 x 96.
    const std::vector<Case> cases = {
        {"JPEG", 200, 100, {200, 100}},  {"JPEG", 201, 100, {176, 88}},    {"JPEG", 200, 101, {175, 89}},
        {"JPEG", 400, 200, {200, 100}},  {"JPEG", 1600, 800, {200, 100}},  {"JPEG", 1601, 800, {}},
        {"JPEG", 1600, 801, {}},         {"PNG", 200, 100, {200, 100}},    {"PNG", 201, 100, {}},
        {"BMP", 200, 101, {}},           {"JPEG progressive", 200, 100, {200, 100}},
        {"JPEG progressive", 201, 100, {176, 88}},                        {"JPEG progressive", 400, 200, {}},
        {"JPEG progressive", 224, 128, {168, 96}},                        {"JPEG progressive", 225, 128, {}},
        {"JPEG progressive", 224, 129, {}},                               {"JPEG progressive", 3592, 8, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        QImage source(c.width, c.height, QImage::Format_RGB32);
        source.fill(QColor(0, 128, 128));
        const std::string format = c.format;
        const auto bytes = format == "JPEG"               ? EncodeJpeg(c.width, c.height, 0, 128, 128)
                           : format == "JPEG progressive" ? EncodeJpeg(c.width, c.height, 0, 128, 128,
                                                                       TJFLAG_PROGRESSIVE)
                                                          : EncodeWithQt(source, c.format);
        QImage image(2, 2, QImage::Format_RGB32);
        std::string error;
        EXPECT_EQ(DecodeImage(bytes.data(), bytes.size(), image, limits, &error), !c.decoded.isEmpty()) << error;
        if (c.decoded.isEmpty()) {
            EXPECT_TRUE(image.isNull());
            const std::string sides = "picture size " + std::to_string(c.width) + "x" + std::to_string(c.height);
            // Three components of 8 x 8 blocks, 128 bytes each.
            const long long held = 3 * 128 * ((c.width + 7) / 8) * ((c.height + 7) / 8);
            // 225 x 128 needs 29 x 16 blocks a component, 178176 bytes in all, and is refused; 224
            // x 128 needs 28 x 16, 172032 bytes, and still passes.
            EXPECT_EQ(error, format == "JPEG progressive"
                                 ? sides + " read in several scans does not fit in 200x100: the decoder would hold " +
                                       std::to_string(held) + " bytes of it"
                                 : sides + " does not fit in 200x100");
        } else {
            EXPECT_EQ(image.size(), c.decoded);
            const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
            // Adds up how far the three channels are from (0, 128, 128). Red needs no abs, as its
            // target is 0 and it cannot be below.
            EXPECT_LE(std::abs(centre.green() - 128) + std::abs(centre.blue() - 128) + centre.red(), 6)
                << centre.name().toStdString();
        }
    }
}

namespace {

// A JPEG of one colour from libjpeg's compressor, read in one sequential
// scan per component: no scan holds every component, so the decoder keeps
// the whole picture's coefficients as a progressive one's.
std::vector<std::uint8_t> ScanPerComponentJpeg(int width, int height)
{
    // pub must stay the first member: libjpeg holds a pointer to it, and the error handler casts
    // that pointer back to Errors to find the jump buffer.
    struct Errors {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    };
    jpeg_compress_struct cinfo{};
    Errors errors{};
    cinfo.err = jpeg_std_error(&errors.pub);
    // libjpeg does not expect error_exit to return, and its own version ends the process. The jump
    // goes back to the setjmp below, from where the compressor is still destroyed.
    errors.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Errors*>(c->err)->jump, 1); };
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Each scan names one component and carries all its coefficients, 0 to 63, at full precision.
    // That makes the file sequential, although it has three scans.
    static jpeg_scan_info scans[3] = {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    std::vector<unsigned char> row(std::size_t(width) * 3, 0x80);
    JSAMPROW rows[1] = {row.data()};
    if (!setjmp(errors.jump)) {
        jpeg_mem_dest(&cinfo, &out, &size);
        cinfo.image_width = JDIMENSION(width);
        cinfo.image_height = JDIMENSION(height);
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        // This call reads the input colour space and resets sampling and scan script, so the
        // colour space is set before it and the other two after it.
        jpeg_set_defaults(&cinfo);
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;  // every component whole
        cinfo.scan_info = scans;
        cinfo.num_scans = 3;
        jpeg_start_compress(&cinfo, TRUE);
        // The same grey row is written for each line; the library advances next_scanline itself,
        // which ends the loop.
        while (cinfo.next_scanline < cinfo.image_height)
            jpeg_write_scanlines(&cinfo, rows, 1);
        jpeg_finish_compress(&cinfo);
    }
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes;
    if (out)
        bytes.assign(out, out + size);
    // libjpeg's memory destination allocates with malloc, so the buffer goes back through free and
    // not tjFree.
    std::free(out);
    return bytes;
}

// Where the first scan's header ends.
std::size_t FirstScanHeaderEnd(const std::vector<std::uint8_t>& jpeg)
{
    // Starts behind the two-byte start marker and goes from segment to segment. A segment's length
    // is big-endian and counts its own two bytes but not the marker's, so each step is that length
    // plus 2.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA))
        at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    // The scan header is passed in the same way: with three components its length is 12, so the
    // result is 14 past its marker. 0 means that no scan header was found.
    return at + 4 <= jpeg.size() ? at + 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]) : 0;
}

}  // namespace

// Whether a JPEG is scaled is the decoder's own reading of it: one it reads
// in one pass is, once it has the first scan's header; one it reads in
// several scans (progressive, or a scan per component) is held whole and is
// refused when that is more than a picture of the bound would hold; one
// without a picture the decoder can read is not scaled.
TEST(ImageDecode, AJpegIsScaledWhenTheDecoderReadsItInOnePass)
{
    const auto whole = EncodeJpeg(400, 200, 0, 128, 128);
    const std::size_t scanHeaderEnd = FirstScanHeaderEnd(whole);
    // With 0 the case cut at the scan header would be an empty input and would test something
    // else.
    ASSERT_GT(scanHeaderEnd, 0u);
    const auto perComponent = ScanPerComponentJpeg(400, 200);
    ASSERT_FALSE(perComponent.empty());
    // 400 x 200 is 50 x 25 blocks in each of three components, and at 128 bytes a block that makes
    // 480000.
    const std::string heldWhole =
        "picture size 400x200 read in several scans does not fit in 200x100: the decoder would hold 480000 bytes of it";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string error;  // empty: scaled to 200 x 100
    };
    const std::vector<Case> cases = {
        {"one pass", whole, ""},
        {"cut at the end of the first scan's header", {whole.begin(), whole.begin() + long(scanHeaderEnd)}, ""},
        {"cut before the frame header", {whole.begin(), whole.begin() + 20}, "JPEG header: "},
        {"progressive", EncodeJpeg(400, 200, 0, 128, 128, TJFLAG_PROGRESSIVE), heldWhole},
        {"a sequential scan per component", perComponent, heldWhole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Size fitted;
        std::string error;
        EXPECT_EQ(FittedSides(c.bytes.data(), c.bytes.size(), Size{400, 200}, Size{200, 100}, fitted, &error),
                  c.error.empty())
            << error;
        // Half scale brings 400 x 200 exactly to the bound. For a refusal, rfind from position 0
        // matches only at the start, so the expected text is a prefix and the rest of the message
        // stays open.
        if (c.error.empty())
            EXPECT_EQ(QSize(fitted.cx, fitted.cy), QSize(200, 100));
        else
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    // Decoded whole where it fits as it is.
    auto limits = StudentPictureLimits(Size{400, 200});
    QImage image;
    // The bytes refused above are taken here, because these limits do not ask for 200 x 100 and
    // nothing has to be scaled.
    ASSERT_TRUE(DecodeImage(perComponent.data(), perComponent.size(), image, limits));
    EXPECT_EQ(image.size(), QSize(400, 200));
    const QColor centre = image.pixelColor(200, 100);
    EXPECT_LE(std::abs(centre.red() - 0x80) + std::abs(centre.green() - 0x80) + std::abs(centre.blue() - 0x80), 6)
        << centre.name().toStdString();
}

TEST(ImageDecode, AStudentsPictureCutShortOrDamagedIsNoPictureWhileTheProgramsOwnKeepWhatDecodes)
{
    const auto whole = NoiseJpeg(64, 64);
    auto cut = whole;
    // The scan makes up most of a noise picture, so half the file still has its headers whole and
    // ends within the pixel data.
    cut.resize(whole.size() / 2);
    auto damaged = whole;
    // Eight bytes in the middle of the scan are changed, each for certain, since XOR with 0x55
    // leaves no value as it was. The length stays the same.
    for (std::size_t i = whole.size() / 2; i < whole.size() / 2 + 8; ++i)
        damaged[i] ^= 0x55;
    QImage bmpSource(40, 30, QImage::Format_RGB32);
    bmpSource.fill(Qt::darkRed);
    auto bmp = EncodeWithQt(bmpSource, "BMP");
    // A row of 40 pixels takes 120 bytes at three bytes each, so the last row is cut short while
    // the header still announces 30 rows.
    bmp.resize(bmp.size() - 40);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"JPEG data ending early", cut, "JPEG data: "},
        {"JPEG data damaged", damaged, "JPEG data: "},
        {"BMP rows missing", bmp, "BMP data incomplete"},
    };
    // The widest sides are allowed, so that only the state of the data can lead to a refusal.
    const auto limits = StudentPictureLimits(Size{kMaxImageSide, kMaxImageSide});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image;
        std::string error;
        EXPECT_FALSE(DecodeImage(c.bytes.data(), c.bytes.size(), image, limits, &error));
        EXPECT_TRUE(image.isNull());
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_TRUE(DecodeImage(c.bytes.data(), c.bytes.size(), image)) << "the lenient decode of the program's own";
    }
    QImage image;
    // The undamaged file passes under the same limits, so the refusals above come from the cut and
    // the changed bytes and not from the noise itself.
    EXPECT_TRUE(DecodeImage(whole.data(), whole.size(), image, limits));
}
