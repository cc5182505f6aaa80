/*
 * Puts a one-time Make step in front of the ordinary image operations. Calls that read the image
 * or change part of it run Make and then the base method, while SetBuffer, SetData, Reset and
 * AllocateBuffer throw the maker away, because what it would give is being replaced. An empty
 * maker is the sign that the image is settled, so Make costs later calls a single test.
 * GetHeldBytes reads the state without causing the pixels to be made.
 */
#include "command/engines/DeferredImage.h"

#include <utility>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/log/OrvelLogger.h"

CDeferredImage::CDeferredImage(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel, Maker maker)
    : OrvelImage(kImageFormatRaw), m_maker(std::move(maker)), m_nMadeWidth(width), m_nMadeHeight(height),
      m_nMadeBitsPerPixel(bitsPerPixel)
{
}

void CDeferredImage::Make() const
{
    if (!m_maker)
        return;
    // Taken out before it is called, so the maker runs once even if it throws, and a look at this
    // image from inside it does not start it again. A moved-from std::function is in an
    // unspecified state, hence the explicit null.
    Maker maker = std::move(m_maker);
    m_maker = nullptr;
    // Looking at an image is const; only the first look fills it in, and no
    // image of this kind is ever made const.
    auto& self = const_cast<CDeferredImage&>(*this);
    try {
        // Until then the image is an empty one, as it stays when nothing is made.
        if (!self.OrvelImage::SetBuffer(maker()))
            return;
        // The size follows only once the pixels are in, so a maker that fails leaves no size
        // without bytes. Naming the base methods bypasses the overrides, which would go through
        // Make again.
        self.OrvelImage::SetWidth(m_nMadeWidth);
        self.OrvelImage::SetHeight(m_nMadeHeight);
        self.OrvelImage::SetBitsPerPixel(m_nMadeBitsPerPixel);
    }
    ORVEL_CATCH_ALL()
}

std::int32_t CDeferredImage::GetFormat() const
{
    Make();
    return OrvelImage::GetFormat();
}

std::uint16_t CDeferredImage::GetWidth() const
{
    Make();
    return OrvelImage::GetWidth();
}

void CDeferredImage::SetWidth(std::uint16_t width)
{
    // Made first, because a later Make would put the constructor's width over the one set here.
    Make();
    OrvelImage::SetWidth(width);
}

std::uint16_t CDeferredImage::GetHeight() const
{
    Make();
    return OrvelImage::GetHeight();
}

void CDeferredImage::SetHeight(std::uint16_t height)
{
    Make();
    OrvelImage::SetHeight(height);
}

std::uint8_t CDeferredImage::GetBitsPerPixel() const
{
    Make();
    return OrvelImage::GetBitsPerPixel();
}

void CDeferredImage::SetBitsPerPixel(std::uint8_t bitsPerPixel)
{
    Make();
    OrvelImage::SetBitsPerPixel(bitsPerPixel);
}

std::shared_ptr<COrvelMemoryBuffer> CDeferredImage::GetBuffer() const
{
    Make();
    return OrvelImage::GetBuffer();
}

bool CDeferredImage::SetBuffer(std::shared_ptr<COrvelMemoryBuffer> buffer)
{
    // A null buffer is refused before the maker is dropped, so the picture can still be made
    // afterwards.
    if (!buffer)
        return false;
    m_maker = nullptr;
    return OrvelImage::SetBuffer(std::move(buffer));
}

bool CDeferredImage::SetData(const void* bytes, std::uint32_t length)
{
    m_maker = nullptr;
    return OrvelImage::SetData(bytes, length);
}

bool CDeferredImage::IsEmpty() const
{
    Make();
    return OrvelImage::IsEmpty();
}

bool CDeferredImage::IsEqual(const IOrvelImage& other) const
{
    Make();
    return OrvelImage::IsEqual(other);
}

void CDeferredImage::Reset()
{
    // With the maker left in place, the next look would bring the picture back into an image just
    // emptied.
    m_maker = nullptr;
    OrvelImage::Reset();
}

bool CDeferredImage::CopyTo(IOrvelImage* destination) const
{
    Make();
    return OrvelImage::CopyTo(destination);
}

bool CDeferredImage::ShareTo(IOrvelImage* destination)
{
    Make();
    return OrvelImage::ShareTo(destination);
}

bool CDeferredImage::CopyRect(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                              IOrvelImage* destination) const
{
    Make();
    return OrvelImage::CopyRect(x, y, width, height, destination);
}

bool CDeferredImage::Merge(const IOrvelImage& other, std::uint16_t x, std::uint16_t y, IOrvelImage* output) const
{
    Make();
    return OrvelImage::Merge(other, x, y, output);
}

bool CDeferredImage::CopyRegion(const IOrvelImage& source, std::uint16_t x, std::uint16_t y, std::uint16_t width,
                                std::uint16_t height)
{
    Make();
    return OrvelImage::CopyRegion(source, x, y, width, height);
}

bool CDeferredImage::Resample(std::uint16_t width, std::uint16_t height, bool keepAspect, int mode,
                              IOrvelImage* output) const
{
    Make();
    return OrvelImage::Resample(width, height, keepAspect, mode, output);
}

bool CDeferredImage::Scale(float factor, int mode, IOrvelImage* output) const
{
    Make();
    return OrvelImage::Scale(factor, mode, output);
}

bool CDeferredImage::DumpToFile(const std::string& path) const
{
    Make();
    return OrvelImage::DumpToFile(path);
}

void CDeferredImage::SetFormat(std::int32_t format)
{
    Make();
    OrvelImage::SetFormat(format);
}

std::size_t CDeferredImage::GetHeldBytes() const
{
    if (m_maker)
        return 0;
    // Counts the capacity, which is the memory occupied, and not the size in use; an image whose
    // maker gave nothing has no buffer and counts 0.
    const auto buffer = OrvelImage::GetBuffer();
    return buffer ? buffer->GetCapacity() : 0;
}

void CDeferredImage::AllocateBuffer(std::uint32_t size, bool zeroFill)
{
    // A maker kept here would overwrite the new buffer at the next look.
    m_maker = nullptr;
    OrvelImage::AllocateBuffer(size, zeroFill);
}
