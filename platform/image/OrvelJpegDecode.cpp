/*
 * Decodes a JPEG from memory straight into the caller's BGRA rows. DecodeJpegBgra checks its
 * arguments, sets up the error handling and the scan limit, and cleans up; Decode makes the
 * libjpeg calls between them. A libjpeg error goes through ErrorExit, which jumps back into
 * Decode, so both outcomes reach the same cleanup.
 */
#include "platform/image/OrvelJpegDecode.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "platform/image/OrvelJpegScanLimit.h"

namespace platform::image {
namespace {

// `pub` must stay first: libjpeg knows only its address, and ErrorExit casts that back to the
// whole struct.
struct Errors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

// libjpeg requires that error_exit does not return, so the text is saved first and then the jump
// is made.
void ErrorExit(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<Errors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// The decoding proper. An error of the decoder jumps back to the setjmp
// here, so this function holds no object with a destructor.
bool Decode(jpeg_decompress_struct& cinfo, Errors& errors, JpegScanLimit& limit, const std::uint8_t* data,
            std::size_t size, std::uint8_t* pixels, std::size_t pixelBytes, std::size_t stride, std::uint32_t width,
            std::uint32_t height, const char*& refusal)
{
    // Zero on the direct call, 1 when ErrorExit jumps here.
    if (setjmp(errors.jump))
        return false;
    jpeg_create_decompress(&cinfo);
    // Must follow jpeg_create_decompress, which clears the struct and with it the progress
    // pointer.
    limit.Attach(cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width != width || cinfo.image_height != height) {
        refusal = "the picture's sides are not those declared";
        return false;
    }
    const std::size_t row = std::size_t{width} * 4;
    // Dividing avoids an overflow of stride * height. With 50 rows of 400 bytes, 20000 bytes give
    // 19600 / 400 = 49 and fit; 19999 give 48 and are refused.
    if (stride < row || pixelBytes < row || (pixelBytes - row) / stride < height - 1) {
        refusal = "the rows do not fit in the pixels given";
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGRA;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + std::size_t{cinfo.output_scanline} * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

}  // namespace

bool DecodeJpegBgra(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels, std::size_t pixelBytes,
                    std::size_t stride, std::uint32_t width, std::uint32_t height, std::string* error)
{
    if (!data || size == 0 || !pixels) {
        if (error)
            *error = "no picture";
        return false;
    }
    // Zeroed so that jpeg_destroy_decompress also works if creation itself failed.
    jpeg_decompress_struct cinfo{};
    Errors errors{};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = &ErrorExit;
    errors.pub.output_message = [](j_common_ptr) {};
    JpegScanLimit limit;
    const char* refusal = nullptr;
    const bool decoded =
        Decode(cinfo, errors, limit, data, size, pixels, pixelBytes, stride, width, height, refusal);
    jpeg_destroy_decompress(&cinfo);
    // The scan limit comes first, since its error also leaves a less clear libjpeg text in
    // errors.message.
    if (!decoded && error)
        *error = limit.Exceeded() ? JpegScanLimit::Refusal() : refusal ? refusal : errors.message;
    return decoded;
}

}  // namespace platform::image
