// What decoding a picture costs is bounded by its scans: a JPEG of more
// scans than any encoder writes is refused at the scan past the limit,
// whether it is a student's picture or the program's own, and an honest
// progressive picture still decodes.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "platform/image/OrvelJpegScanLimit.h"
#include "platform/ui/ImageDecode.h"
#include "tools/student-sim/SimClassStudent.h"

using namespace orvel::ui;
using orvel::sim::ManyScanJpeg;
using orvel::sim::ScanSplit;
using ::platform::image::kMaxJpegScans;

namespace {

constexpr std::uint32_t kRgb = 0x3070B0;

// A progressive picture as TurboJPEG writes it (libjpeg's own progression).
std::vector<std::uint8_t> HonestProgressive(int width, int height, int subsampling, std::uint32_t rgb = kRgb)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = rgb >> 16 & 0xFF;
        pixels[i + 1] = rgb >> 8 & 0xFF;
        pixels[i + 2] = rgb & 0xFF;
    }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, subsampling, 90,
                          TJFLAG_PROGRESSIVE),
              0);
    std::vector<std::uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

bool NearColour(QColor pixel, std::uint32_t rgb, bool grey)
{
    const QColor want = grey ? QColor(0x80, 0x80, 0x80) : QColor::fromRgb(QRgb(rgb));
    const auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
    return near(pixel.red(), want.red()) && near(pixel.green(), want.green()) && near(pixel.blue(), want.blue());
}

}  // namespace

TEST(JpegScanLimit, APictureOfMoreScansThanAnEncoderWritesIsRefusedAndOneAtTheLimitDecodes)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool taken;
        bool grey;
    };
    const std::vector<Case> cases = {
        {"grey, each coefficient alone, at the limit", ManyScanJpeg(320, 200, kMaxJpegScans, 1), true, true},
        {"grey, each coefficient alone, one past the limit", ManyScanJpeg(320, 200, kMaxJpegScans + 1, 1), false,
         true},
        {"grey, every coefficient alone refined from the tenth bit", ManyScanJpeg(320, 200, 1 + 63 * 11, 1), false,
         true},
        {"colour, every coefficient alone refined from the tenth bit",
         ManyScanJpeg(320, 200, 1 + 3 * 63 * 11, 3, ScanSplit::EachCoefficient, kRgb), false, false},
        {"colour, whole-band refinements, at the limit",
         ManyScanJpeg(320, 200, kMaxJpegScans, 3, ScanSplit::WholeBand, kRgb), true, false},
        {"colour, whole-band refinements, one past the limit",
         ManyScanJpeg(320, 200, kMaxJpegScans + 1, 3, ScanSplit::WholeBand, kRgb), false, false},
        // The limit's value itself, which the bench measured the worst
        // picture it takes against.
        {"colour, whole-band refinements, 20 scans", ManyScanJpeg(320, 200, 20, 3, ScanSplit::WholeBand, kRgb), true,
         false},
        {"colour, whole-band refinements, 21 scans", ManyScanJpeg(320, 200, 21, 3, ScanSplit::WholeBand, kRgb), false,
         false},
        {"honest progressive colour 4:2:0", HonestProgressive(320, 200, TJSAMP_420), true, false},
        {"honest progressive colour 4:4:4", HonestProgressive(320, 200, TJSAMP_444), true, false},
        {"honest progressive grey", HonestProgressive(320, 200, TJSAMP_GRAY, 0x808080), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        // A student's picture, bounded and whole, and the program's own: the
        // scans bound both alike.
        for (const DecodeLimits& limits : {StudentPictureLimits({320, 200}), DecodeLimits{}}) {
            QImage image(4, 4, QImage::Format_RGB32);
            std::string error;
            DecodeFailure failure = DecodeFailure::Unreadable;
            EXPECT_EQ(DecodeImage(c.bytes.data(), c.bytes.size(), image, limits, &error, &failure), c.taken) << error;
            if (c.taken) {
                EXPECT_EQ(failure, DecodeFailure::None);
                ASSERT_EQ(image.size(), QSize(320, 200));
                EXPECT_TRUE(NearColour(image.pixelColor(160, 100), kRgb, c.grey))
                    << std::hex << image.pixel(160, 100);
            } else {
                EXPECT_EQ(error, "JPEG data: more than " + std::to_string(kMaxJpegScans) + " scans");
                EXPECT_EQ(failure, DecodeFailure::TooDear);
                EXPECT_TRUE(image.isNull());
            }
        }
    }
}

// The refusal comes as the header of the scan past the limit is read, before
// any of its data: a picture cut just after that header is refused for its
// scans, not for being cut, while one cut after the last header taken is
// read up to the cut.
TEST(JpegScanLimit, TheDecoderStopsAtTheHeaderOfTheScanPastTheLimit)
{
    const auto whole = ManyScanJpeg(320, 200, kMaxJpegScans + 1, 3, ScanSplit::WholeBand, kRgb, true);
    ASSERT_FALSE(whole.empty());
    // Where each scan's data begins: after its SOS segment.
    std::vector<std::size_t> data;
    for (std::size_t at = 2; at + 4 <= whole.size(); ++at) {
        if (whole[at] == 0xFF && whole[at + 1] == 0xDA)
            data.push_back(at + 2 + (std::size_t(whole[at + 2]) << 8 | whole[at + 3]));
    }
    ASSERT_EQ(data.size(), std::size_t(kMaxJpegScans + 1));
    const std::string tooMany = "JPEG data: more than " + std::to_string(kMaxJpegScans) + " scans";
    struct Case {
        const char* what;
        std::size_t cut;
        bool forItsScans;
    };
    const std::vector<Case> cases = {
        {"cut after the header of the scan past the limit", data[kMaxJpegScans] + 1, true},
        {"cut after the header of the last scan taken", data[kMaxJpegScans - 1] + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image;
        std::string error;
        DecodeFailure failure = DecodeFailure::None;
        EXPECT_FALSE(DecodeImage(whole.data(), c.cut, image, StudentPictureLimits({320, 200}), &error, &failure));
        EXPECT_EQ(error == tooMany, c.forItsScans) << error;
        EXPECT_EQ(failure, c.forItsScans ? DecodeFailure::TooDear : DecodeFailure::Unreadable);
    }
}
