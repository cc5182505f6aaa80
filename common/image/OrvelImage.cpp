/*
 * Implements the image type over a reference-counted byte buffer: copying, cropping, pasting,
 * merging and scaling of raw pixels, and conversion to and from JPEG. CopyTo, CopyRect, Merge and
 * DecodeJpeg share one path: check the arguments, detach a destination that shares a buffer being
 * read, set its fields, allocate, then confirm the storage, because AllocateBuffer reports no
 * failure. The buffer's used count says how many bytes are valid, its capacity how many may be
 * written. Handles can be shared, so bytes written in place show in every image that holds the
 * same buffer.
 */
#include "common/image/OrvelImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include <turbojpeg.h>

#include "common/image/Display.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "platform/image/OrvelJpegDecode.h"
#include "platform/log/OrvelLogger.h"

namespace {

constexpr std::uint32_t kJpegBytesPerPixel = 4;

std::uint32_t BytesPerPixel(std::uint8_t bitsPerPixel)
{
    // Integer division: 32 gives 4, 24 gives 3, 15 gives 1, and a depth below 8 gives 0. Merge and
    // CopyRegion refuse a result of 0, and CreateImage answers it with an empty image.
    return bitsPerPixel / 8u;
}

std::uint32_t UsedBytes(const std::shared_ptr<COrvelMemoryBuffer>& buffer)
{
    return buffer ? buffer->GetSize() : 0;
}

// Bytes of a width x height picture, in 64 bits; false above the dimension
// cap or when the product does not fit a buffer (whose used count is set
// with a signed 32-bit seek).
bool PixelBytes(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel, std::uint32_t& size)
{
    // With both sides capped, the product below cannot wrap in 64 bits. A side of 0 passes and
    // yields size 0, which callers must handle; HasStorage turns it into a failure.
    if (width > kMaxImageDimension || height > kMaxImageDimension)
        return false;
    const std::uint64_t bytes = width * height * bytesPerPixel;
    // At 16384 x 16384, 4 bytes per pixel give 1,073,741,824 and pass; 8 bytes give 2,147,483,648,
    // one above the signed maximum, and are refused.
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    size = static_cast<std::uint32_t>(bytes);
    return true;
}

// Whether the image's buffer has storage for at least `size` bytes.
bool HasStorage(const IOrvelImage& image, std::uint32_t size)
{
    const auto buffer = image.GetBuffer();
    // Tests the capacity, not the used count, since a freshly allocated destination has no valid
    // bytes yet.
    return size != 0 && buffer && buffer->GetData() && buffer->GetCapacity() >= size;
}

// A destination that shares this image's buffer gets a buffer of its own
// first, so that filling it cannot overwrite (or reallocate) the bytes being
// read.
void Detach(IOrvelImage& destination, const std::shared_ptr<COrvelMemoryBuffer>& mine)
{
    if (destination.GetBuffer() == mine)
        destination.SetBuffer(std::make_shared<COrvelMemoryBuffer>());
}

}  // namespace

OrvelImage::OrvelImage(std::int32_t format) : m_nFormat(format)
{
    // Even a capacity of 0 creates a buffer object, which establishes the rule that the handle is
    // never empty.
    AllocateBuffer(0, false);
}

OrvelImage::OrvelImage(IOrvelImage& source)
    : m_nFormat(source.GetFormat()), m_nWidth(source.GetWidth()), m_nHeight(source.GetHeight()),
      m_nBitsPerPixel(source.GetBitsPerPixel()), m_spBuffer(source.GetBuffer())
{
    if (!m_spBuffer)
        AllocateBuffer(0, false);
    // The reset must come last: it clears the fields read above and gives the source a new buffer,
    // so the old one is no longer reachable through it.
    source.Reset();
}

// The handle is copied rather than moved, so the source still holds a buffer if Reset throws while
// allocating its new one. For that reason the move is not noexcept.
OrvelImage::OrvelImage(OrvelImage&& source)
    : IOrvelImage(), m_nFormat(source.m_nFormat), m_nWidth(source.m_nWidth), m_nHeight(source.m_nHeight),
      m_nBitsPerPixel(source.m_nBitsPerPixel), m_spBuffer(source.m_spBuffer)
{
    source.Reset();
}

OrvelImage& OrvelImage::operator=(OrvelImage&& source)
{
    // Without this test, a self-assignment would end in Reset and wipe the image.
    if (this == &source)
        return *this;
    m_nFormat = source.m_nFormat;
    m_nWidth = source.m_nWidth;
    m_nHeight = source.m_nHeight;
    m_nBitsPerPixel = source.m_nBitsPerPixel;
    m_spBuffer = source.m_spBuffer;
    source.Reset();
    return *this;
}

bool OrvelImage::SetBuffer(std::shared_ptr<COrvelMemoryBuffer> buffer)
{
    if (!buffer)
        return false;
    m_spBuffer = std::move(buffer);
    return true;
}

bool OrvelImage::SetData(const void* bytes, std::uint32_t length)
{
    // Sets the used count to 0, so Append writes from the start and not behind the old bytes. This
    // happens before the arguments are checked: null bytes or a length of 0 return false, but the
    // earlier content is no longer valid. The bytes must not lie in this image's own buffer, whose
    // storage may move here.
    AllocateBuffer(length, false);
    return m_spBuffer->Append(bytes, length);
}

// Replaces or reuses the buffer depending on the case. A zero-filled request that does not fit
// gets a new buffer, and other holders keep the old one. Otherwise the existing buffer is reused,
// and other holders see its used count drop to 0. A failed allocation is not reported, so callers
// check the capacity afterwards.
void OrvelImage::AllocateBuffer(std::uint32_t size, bool zeroFill)
{
    if (zeroFill && (!m_spBuffer || m_spBuffer->GetCapacity() < size)) {
        // Zeroed by the system, not filled here: a frame as large as a peer
        // may announce (16384 x 16384 at 32 bits, 1 GiB) costs memory as its
        // tiles arrive, not all of it at once.
        m_spBuffer = std::make_shared<COrvelMemoryBuffer>(size, true);
        return;
    }
    if (m_spBuffer) {
        m_spBuffer->Reserve(size);
        m_spBuffer->Seek(0, 0);
    }
    else {
        m_spBuffer = std::make_shared<COrvelMemoryBuffer>(size);
    }
    // Clears the whole capacity, not just `size` bytes, because a reused buffer can be larger and
    // Merge later marks all of it as valid.
    if (zeroFill && m_spBuffer->GetData())
        std::memset(m_spBuffer->GetData(), 0, m_spBuffer->GetCapacity());
}

bool OrvelImage::IsEmpty() const
{
    return UsedBytes(m_spBuffer) == 0 || m_nWidth == 0 || m_nHeight == 0 || m_nBitsPerPixel == 0;
}

bool OrvelImage::IsEqual(const IOrvelImage& other) const
{
    if (m_nFormat != other.GetFormat() || m_nWidth != other.GetWidth() || m_nHeight != other.GetHeight() ||
        m_nBitsPerPixel != other.GetBitsPerPixel())
        return false;
    // The picture's size decides how much is compared, not the used count: 100 x 50 at 32 bits
    // compares 20,000 bytes. With a size of 0 the matching fields alone make the images equal.
    const std::uint64_t size = static_cast<std::uint64_t>(m_nWidth) * m_nHeight * BytesPerPixel(m_nBitsPerPixel);
    if (size == 0)
        return true;
    // The compare stays inside both buffers; images whose storage is shorter
    // than their picture (JPEG streams) are not equal.
    const auto mine = m_spBuffer;
    const auto theirs = other.GetBuffer();
    if (!mine || !theirs || !mine->GetData() || !theirs->GetData() || mine->GetCapacity() < size ||
        theirs->GetCapacity() < size)
        return false;
    return std::memcmp(mine->GetData(), theirs->GetData(), static_cast<std::size_t>(size)) == 0;
}

void OrvelImage::Reset()
{
    // The new buffer is made before the old handle goes, so the handle is
    // never empty even when the allocation throws.
    auto fresh = std::make_shared<COrvelMemoryBuffer>();
    m_nFormat = kImageFormatRaw;
    m_nWidth = 0;
    m_nHeight = 0;
    m_nBitsPerPixel = 32;
    m_spBuffer = std::move(fresh);
}

bool OrvelImage::CopyTo(IOrvelImage* destination) const
{
    if (IsEmpty() || !destination || destination == this)
        return false;
    try {
        // Must precede AllocateBuffer, which would otherwise set the used count of the very buffer
        // being read to 0.
        Detach(*destination, m_spBuffer);
        const std::uint32_t used = m_spBuffer->GetSize();
        destination->SetFormat(kImageFormatRaw);
        destination->SetWidth(m_nWidth);
        destination->SetHeight(m_nHeight);
        destination->SetBitsPerPixel(m_nBitsPerPixel);
        destination->AllocateBuffer(used, false);
        // The capacity stays below `used` when the reservation failed. The destination is then
        // reset, so it does not keep a size without pixels.
        if (!HasStorage(*destination, used)) {
            destination->Reset();
            return false;
        }
        return destination->GetBuffer()->Append(m_spBuffer->GetData(), used);
    }
    ORVEL_CATCH_ALL(false)
}

bool OrvelImage::ShareTo(IOrvelImage* destination)
{
    if (IsEmpty() || !destination || destination == this)
        return false;
    try {
        destination->SetFormat(kImageFormatRaw);
        destination->SetWidth(m_nWidth);
        destination->SetHeight(m_nHeight);
        destination->SetBitsPerPixel(m_nBitsPerPixel);
        destination->SetBuffer(m_spBuffer);
        // The destination already holds the handle, so the bytes survive the reset and no pixel is
        // copied. This image continues with a new empty buffer.
        Reset();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool OrvelImage::CopyRect(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                          IOrvelImage* destination) const
{
    // The full rectangle is a plain copy of the used bytes. As this comes before the format check,
    // it also works for an image that is not raw.
    if (x == 0 && y == 0 && width == m_nWidth && height == m_nHeight)
        return CopyTo(destination);
    if (IsEmpty() || m_nFormat != kImageFormatRaw || !destination || destination == this)
        return false;
    const std::uint32_t bytesPerPixel = BytesPerPixel(m_nBitsPerPixel);
    std::uint32_t size = 0;
    if (!PixelBytes(width, height, bytesPerPixel, size))
        return false;
    try {
        Detach(*destination, m_spBuffer);
        destination->SetFormat(kImageFormatRaw);
        destination->SetWidth(width);
        destination->SetHeight(height);
        destination->SetBitsPerPixel(m_nBitsPerPixel);
        // Zero filling supplies the parts outside the source, as the loop below writes only pixels
        // that exist.
        destination->AllocateBuffer(size, true);
        if (!HasStorage(*destination, size)) {
            destination->Reset();
            return false;
        }
        const auto target = destination->GetBuffer();
        // Example: from a 100 x 80 image at 32 bits, a 20 x 20 crop at (90, 70) has 10 columns and
        // 10 rows inside. It copies 40 bytes per row into target rows of 80 bytes, and endRow is
        // min(80, 90) = 80. An x at or past the right edge gives a width of 0, and the unsigned
        // subtraction is never reached with a negative result.
        const std::uint32_t copiedWidth = x < m_nWidth ? std::min<std::uint32_t>(width, m_nWidth - x) : 0;
        const std::uint64_t rowBytes = static_cast<std::uint64_t>(copiedWidth) * bytesPerPixel;
        const std::uint64_t targetRow = static_cast<std::uint64_t>(width) * bytesPerPixel;
        const std::uint32_t endRow = std::min<std::uint32_t>(m_nHeight, static_cast<std::uint32_t>(y) + height);
        const std::uint64_t available = m_spBuffer->GetSize();
        std::uint32_t copied = 0;
        for (std::uint32_t row = y; row < endRow; ++row) {
            // Byte offset of the row's first wanted pixel. The source stride is the full image
            // width, while the target advances by its own narrower or wider row.
            const std::uint64_t from = (static_cast<std::uint64_t>(row) * m_nWidth + x) * bytesPerPixel;
            if (rowBytes != 0) {
                // Rows that the source buffer does not hold stay black.
                if (from + rowBytes > available)
                    break;
                std::memcpy(target->GetData() + copied * targetRow, m_spBuffer->GetData() + from,
                            static_cast<std::size_t>(rowBytes));
            }
            ++copied;
            // The used count follows the rows handled, so in the example above it ends at 800 of
            // 1,600 bytes. Rows below the source are zero in storage but are not counted as valid.
            target->Seek(static_cast<std::int32_t>(copied * targetRow), 0);
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool OrvelImage::Merge(const IOrvelImage& other, std::uint16_t x, std::uint16_t y, IOrvelImage* output) const
{
    if (m_nFormat != kImageFormatRaw || other.IsEmpty() || other.GetFormat() != kImageFormatRaw || !output ||
        output == this || output == &other)
        return false;
    // Rows of the two images are copied as they lie, so both must have the same layout.
    const std::uint32_t bytesPerPixel = BytesPerPixel(m_nBitsPerPixel);
    if (other.GetBitsPerPixel() != m_nBitsPerPixel || bytesPerPixel == 0)
        return false;
    // The output is the smallest size from (0, 0) that holds both images. With 100 x 100 here and
    // 50 x 50 at (80, 10) it is 130 x 100, or 52,000 bytes at 32 bits. The sum is taken in 32 bits
    // because two 16-bit values can exceed 65535.
    const std::uint32_t width = std::max<std::uint32_t>(m_nWidth, static_cast<std::uint32_t>(x) + other.GetWidth());
    const std::uint32_t height =
        std::max<std::uint32_t>(m_nHeight, static_cast<std::uint32_t>(y) + other.GetHeight());
    std::uint32_t size = 0;
    if (!PixelBytes(width, height, bytesPerPixel, size))
        return false;
    try {
        const auto theirs = other.GetBuffer();
        Detach(*output, m_spBuffer);
        // Either input may share the output's buffer, so both are checked before the output is
        // allocated.
        Detach(*output, theirs);
        output->SetFormat(kImageFormatRaw);
        // PixelBytes has capped both sides at 16384, so the narrowing loses nothing.
        output->SetWidth(static_cast<std::uint16_t>(width));
        output->SetHeight(static_cast<std::uint16_t>(height));
        output->SetBitsPerPixel(m_nBitsPerPixel);
        output->AllocateBuffer(size, true);
        if (!HasStorage(*output, size)) {
            output->Reset();
            return false;
        }
        const auto target = output->GetBuffer();
        const std::uint64_t targetRow = static_cast<std::uint64_t>(width) * bytesPerPixel;
        // Copies the rows of one image to (left, top); stops at rows its buffer does not hold.
        auto paste = [&](const std::shared_ptr<COrvelMemoryBuffer>& from, std::uint32_t imageWidth,
                         std::uint32_t imageHeight, std::uint32_t left, std::uint32_t top) {
            const std::uint64_t rowBytes = static_cast<std::uint64_t>(imageWidth) * bytesPerPixel;
            const std::uint64_t available = UsedBytes(from);
            if (rowBytes == 0 || !from->GetData())
                return;
            for (std::uint32_t row = 0; row < imageHeight && (row + 1) * rowBytes <= available; ++row)
                std::memcpy(target->GetData() + (top + row) * targetRow + static_cast<std::uint64_t>(left) * bytesPerPixel,
                            from->GetData() + row * rowBytes, static_cast<std::size_t>(rowBytes));
        };
        // The order decides the overlap: the second paste overwrites the first. Rows are copied
        // whole, without blending alpha. Areas that neither image covers stay zero.
        paste(m_spBuffer, m_nWidth, m_nHeight, 0, 0);
        paste(theirs, other.GetWidth(), other.GetHeight(), x, y);
        // Marks the full capacity as valid, including the zero areas. A reused output buffer may
        // be larger than the picture, so the used count can exceed `size`.
        target->Seek(0, 2);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool OrvelImage::CopyRegion(const IOrvelImage& source, std::uint16_t x, std::uint16_t y, std::uint16_t width,
                            std::uint16_t height)
{
    // A position exactly on the right or bottom edge is accepted and pastes nothing; one beyond it
    // is refused. This also keeps the subtraction from m_nWidth below from wrapping.
    if (m_nFormat != kImageFormatRaw || source.IsEmpty() || source.GetFormat() != kImageFormatRaw ||
        source.GetBitsPerPixel() != m_nBitsPerPixel || x > m_nWidth || y > m_nHeight)
        return false;
    const std::uint32_t bytesPerPixel = BytesPerPixel(m_nBitsPerPixel);
    if (bytesPerPixel == 0)
        return false;
    try {
        const std::uint32_t sourceWidth = source.GetWidth();
        // Each dimension is decided on its own: 0, or a value not smaller than the source's, means
        // the source's full extent.
        std::uint32_t copyWidth = width > 0 && width < sourceWidth ? width : sourceWidth;
        const std::uint32_t copyHeight = height > 0 && height < source.GetHeight() ? height : source.GetHeight();
        // Example: a 64 x 64 source at (1900, 1050) in a 1920 x 1080 image is cut to 20 columns
        // and 30 rows. At 32 bits it copies 80 bytes per row while the source still advances by
        // 256.
        copyWidth = std::min<std::uint32_t>(copyWidth, m_nWidth - x);
        const std::uint32_t endRow = std::min<std::uint32_t>(m_nHeight, static_cast<std::uint32_t>(y) + copyHeight);
        const std::uint64_t rowBytes = static_cast<std::uint64_t>(copyWidth) * bytesPerPixel;
        const std::uint64_t sourceRow = static_cast<std::uint64_t>(sourceWidth) * bytesPerPixel;
        const auto from = source.GetBuffer();
        const std::uint64_t available = UsedBytes(from);
        // Writes are bounded by the capacity, so an image with storage but few valid bytes can be
        // filled piece by piece. The used count is not changed here; CreateImage marks all bytes
        // valid beforehand.
        const std::uint64_t capacity = m_spBuffer->GetCapacity();
        if (rowBytes == 0 || !from->GetData() || !m_spBuffer->GetData())
            return true;
        for (std::uint32_t row = y; row < endRow; ++row) {
            const std::uint64_t read = (row - y) * sourceRow;
            const std::uint64_t write = (static_cast<std::uint64_t>(row) * m_nWidth + x) * bytesPerPixel;
            // Neither image is trusted to hold all of its rows.
            if (read + rowBytes > available || write + rowBytes > capacity)
                break;
            // memmove, because the source may be this image or share its buffer, and the two rows
            // can then overlap.
            std::memmove(m_spBuffer->GetData() + write, from->GetData() + read, static_cast<std::size_t>(rowBytes));
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool OrvelImage::Resample(std::uint16_t width, std::uint16_t height, bool keepAspect, int mode,
                          IOrvelImage* output) const
{
    try {
        Platform::Display display(Platform::Display::kInitResampler);
        return display.ResampleImage(*this, width, height, keepAspect, mode, output);
    }
    ORVEL_CATCH_ALL(false)
}

bool OrvelImage::Scale(float factor, int mode, IOrvelImage* output) const
{
    // Fractions are dropped: a width of 1365 at factor 0.5 is 682.5 and becomes 682. Both sides
    // are truncated separately, so the aspect ratio can shift slightly.
    const float width = std::trunc(m_nWidth * factor);
    const float height = std::trunc(m_nHeight * factor);
    // A factor that leaves the 16-bit range (or is not a number) has no size to ask for.
    if (!(width >= 0.0f && width <= 65535.0f && height >= 0.0f && height <= 65535.0f))
        return false;
    return Resample(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), false, mode, output);
}

bool OrvelImage::DumpToFile(const std::string& path) const
{
    try {
        const std::uint32_t used = UsedBytes(m_spBuffer);
        if (used == 0)
            return false;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(m_spBuffer->GetData()), used);
        // Closing flushes the stream, so the fail() test below also catches an error that shows
        // only when the last bytes are written.
        file.close();
        return !file.fail();
    }
    ORVEL_CATCH_ALL(false)
}

bool OrvelImage::EncodeJpeg(void* compressor, std::uint8_t quality, IOrvelImage* output) const
{
    if (m_nFormat == kImageFormatJpeg)
        return true;
    if (!compressor || m_nFormat != kImageFormatRaw || IsEmpty() || !output)
        return false;
    // TurboJPEG reads 4 bytes for every pixel: only 32-bit images whose
    // buffer holds the whole picture are handed to it.
    std::uint32_t size = 0;
    // For 1920 x 1080 the buffer must hold 8,294,400 valid bytes. The used count is tested, not
    // the capacity, so pixels never marked valid are not encoded.
    if (m_nBitsPerPixel != 32 || !PixelBytes(m_nWidth, m_nHeight, kJpegBytesPerPixel, size) ||
        m_spBuffer->GetSize() < size)
        return false;
    try {
        unsigned char* jpeg = nullptr;
        unsigned long jpegSize = 0;
        // A null `jpeg` lets TurboJPEG allocate the output, which must be released with tjFree on
        // every path. The pitch of 0 means rows without padding, as raw images are stored.
        const int result = tjCompress2(static_cast<tjhandle>(compressor), m_spBuffer->GetData(), m_nWidth, 0, m_nHeight,
                                       TJPF_BGRA, &jpeg, &jpegSize, TJSAMP_444, quality, TJFLAG_FASTDCT);
        if (!jpeg)
            return false;
        // unsigned long is 64 bits wide on some platforms, so the length is checked before it is
        // narrowed for SetData.
        if (result != 0 || jpegSize == 0 || jpegSize > std::numeric_limits<std::uint32_t>::max()) {
            tjFree(jpeg);
            return false;
        }
        const std::uint16_t width = m_nWidth;
        const std::uint16_t height = m_nHeight;
        const std::uint8_t bitsPerPixel = m_nBitsPerPixel;
        // Compression is finished by now and the result lies in its own memory, so `output` may be
        // this image itself and is then converted in place.
        output->SetFormat(kImageFormatJpeg);
        output->SetWidth(width);
        output->SetHeight(height);
        output->SetBitsPerPixel(bitsPerPixel);
        const bool stored = output->SetData(jpeg, static_cast<std::uint32_t>(jpegSize));
        tjFree(jpeg);
        return stored;
    }
    ORVEL_CATCH_ALL(false)
}

bool OrvelImage::DecodeJpeg(void* decompressor, IOrvelImage* output) const
{
    if (!decompressor || m_nFormat != kImageFormatJpeg || !output || output == this)
        return false;
    // The decoder writes 4 bytes per pixel.
    const std::uint32_t used = UsedBytes(m_spBuffer);
    if (used == 0 || m_nBitsPerPixel != 32)
        return false;
    try {
        auto* handle = static_cast<tjhandle>(decompressor);
        int width = 0;
        int height = 0;
        int subsampling = 0;
        int colourspace = 0;
        if (tjDecompressHeader3(handle, m_spBuffer->GetData(), used, &width, &height, &subsampling, &colourspace) != 0)
            return false;
        // The stream must be the picture this image says it holds.
        if (width <= 0 || height <= 0 || width != m_nWidth || height != m_nHeight)
            return false;
        std::uint32_t size = 0;
        if (!PixelBytes(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), kJpegBytesPerPixel, size))
            return false;
        Detach(*output, m_spBuffer);
        output->SetFormat(kImageFormatRaw);
        output->SetWidth(static_cast<std::uint16_t>(width));
        output->SetHeight(static_cast<std::uint16_t>(height));
        output->SetBitsPerPixel(m_nBitsPerPixel);
        output->AllocateBuffer(size, false);
        if (!HasStorage(*output, size)) {
            output->Reset();
            return false;
        }
        // libjpeg decodes, so that its reading of the scans is the one
        // judged: TurboJPEG here bounds them only at hundreds.
        const auto target = output->GetBuffer();
        // The decoder gets the target's capacity and a row pitch of width x 4, 7,680 bytes at a
        // width of 1920. If it fails, the output keeps its new size but a used count of 0, so
        // IsEmpty is true for it.
        if (!platform::image::DecodeJpegBgra(m_spBuffer->GetData(), used, target->GetData(), target->GetCapacity(),
                                             std::size_t{kJpegBytesPerPixel} * static_cast<std::uint32_t>(width),
                                             static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)))
            return false;
        // Bytes count as valid only after a complete decode. PixelBytes has ensured that the size
        // fits the signed offset.
        target->Seek(static_cast<std::int32_t>(size), 0);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

OrvelImage CreateImage(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel)
{
    OrvelImage image(kImageFormatRaw);
    std::uint32_t size = 0;
    // The fields are still unset here, so a refused size returns an image of 0 x 0.
    if (!PixelBytes(width, height, BytesPerPixel(bitsPerPixel), size) || size == 0)
        return image;
    image.SetWidth(width);
    image.SetHeight(height);
    image.SetBitsPerPixel(bitsPerPixel);
    image.AllocateBuffer(size, true);
    if (!HasStorage(image, size)) {
        image.Reset();
        return image;
    }
    // The image is new, so its buffer was allocated at exactly `size` bytes and the capacity
    // equals the picture: 8,294,400 for 1920 x 1080 at 32 bits.
    image.GetBuffer()->Seek(0, 2);
    return image;
}
