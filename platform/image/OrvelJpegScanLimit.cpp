/*
 * Stops a libjpeg decompression through its progress hook once the scan count passes the limit:
 * Attach installs Monitor, which notes the excess and raises the decoder's error.
 */
#include "platform/image/OrvelJpegScanLimit.h"

#include <type_traits>

#include <jerror.h>

namespace platform::image {

// The monitor finds the limit from its first member.
static_assert(std::is_standard_layout_v<JpegScanLimit>);

void JpegScanLimit::Attach(jpeg_decompress_struct& cinfo)
{
    m_bExceeded = false;
    m_progress = jpeg_progress_mgr{};
    m_progress.progress_monitor = &JpegScanLimit::Monitor;
    cinfo.progress = &m_progress;
}

std::string JpegScanLimit::Refusal()
{
    return "more than " + std::to_string(kMaxJpegScans) + " scans";
}

void JpegScanLimit::Monitor(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    // Scan 20 passes; scan 21 raises the error.
    if (decompress->input_scan_number <= kMaxJpegScans)
        return;
    auto* limit = reinterpret_cast<JpegScanLimit*>(cinfo->progress);
    // Must be set before error_exit, which does not return.
    limit->m_bExceeded = true;
    cinfo->err->msg_code = JERR_BAD_SCAN_SCRIPT;
    cinfo->err->msg_parm.i[0] = decompress->input_scan_number;
    (*cinfo->err->error_exit)(cinfo);
}

}  // namespace platform::image
