// What decoding a JPEG costs is bounded by its scans, not by what it holds:
// a progressive JPEG may have any number of scans, and each one walks every
// block of its components, so a picture of a few KiB can keep a decoder
// busy for seconds. Every decoding of a picture from outside stops at the
// same count.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <jpeglib.h>

namespace platform::image {

// The most scans a JPEG may have. libjpeg's own progression writes 10 for a
// colour (YCbCr) picture, 6 for a grey one and 14 for three components kept
// as RGB; other encoders split the spectrum a little further, not by much.
// 20 leaves room above all of these, while the worst picture it still takes
// (a scan script of full-band refinements of three full-size components)
// decodes in a few times the time of an honest progressive picture of the
// same sides (bench/JpegScanLimitBench.cpp), not in hundreds.
constexpr int kMaxJpegScans = 20;

// Makes a libjpeg decompression refuse a JPEG of more than kMaxJpegScans
// scans before it decodes any data of the scan past them. libjpeg calls the
// progress monitor before each step of reading its input, and the scan
// number is counted as each scan's header is read: the monitor raises the
// decompression's error (its error_exit) as soon as that number passes the
// limit. Attach after jpeg_create_decompress; the limit must live as long
// as the decompression is used.
class JpegScanLimit {
public:
    JpegScanLimit() = default;
    JpegScanLimit(const JpegScanLimit&) = delete;
    JpegScanLimit& operator=(const JpegScanLimit&) = delete;

    void Attach(jpeg_decompress_struct& cinfo);
    // The decompression failed because the picture has too many scans.
    bool Exceeded() const { return m_bExceeded; }
    // What a refusal says: "more than 20 scans".
    static std::string Refusal();

private:
    static void Monitor(j_common_ptr cinfo);

    // First: libjpeg hands the monitor this member's address.
    jpeg_progress_mgr m_progress{};
    bool m_bExceeded = false;
};

}  // namespace platform::image
