// An image whose pixels are made when someone first looks at it: a picture
// handed on at every frame end that nobody reads then costs no copy.
//
// The first call of any operation but the three that replace the pixels
// (SetBuffer, SetData, Reset) asks the maker once; from then on the image is
// an ordinary one. A maker that gives nothing leaves an empty image: no size,
// no bytes. Like every image it is used by one thread at a time; the maker
// runs on whichever thread first looks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/image/OrvelImage.h"

class CDeferredImage : public OrvelImage {
public:
    // The pixels of a raw image of the given size, or null.
    using Maker = std::function<std::shared_ptr<COrvelMemoryBuffer>()>;

    CDeferredImage(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel, Maker maker);

    std::int32_t GetFormat() const override;
    std::uint16_t GetWidth() const override;
    void SetWidth(std::uint16_t width) override;
    std::uint16_t GetHeight() const override;
    void SetHeight(std::uint16_t height) override;
    std::uint8_t GetBitsPerPixel() const override;
    void SetBitsPerPixel(std::uint8_t bitsPerPixel) override;
    std::shared_ptr<COrvelMemoryBuffer> GetBuffer() const override;
    bool SetBuffer(std::shared_ptr<COrvelMemoryBuffer> buffer) override;
    bool SetData(const void* bytes, std::uint32_t length) override;
    bool IsEmpty() const override;
    bool IsEqual(const IOrvelImage& other) const override;
    void Reset() override;
    bool CopyTo(IOrvelImage* destination) const override;
    bool ShareTo(IOrvelImage* destination) override;
    bool CopyRect(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                  IOrvelImage* destination) const override;
    bool Merge(const IOrvelImage& other, std::uint16_t x, std::uint16_t y, IOrvelImage* output) const override;
    bool CopyRegion(const IOrvelImage& source, std::uint16_t x, std::uint16_t y, std::uint16_t width,
                    std::uint16_t height) override;
    bool Resample(std::uint16_t width, std::uint16_t height, bool keepAspect, int mode,
                  IOrvelImage* output) const override;
    bool Scale(float factor, int mode, IOrvelImage* output) const override;
    bool DumpToFile(const std::string& path) const override;
    void SetFormat(std::int32_t format) override;
    void AllocateBuffer(std::uint32_t size, bool zeroFill) override;

    // The bytes its pixels hold now, without asking the maker: none until
    // someone has looked. What weighs a picture on its way must not be the
    // look that makes it.
    std::size_t GetHeldBytes() const;

private:
    // Asks the maker on the first call; const, as every reading operation
    // may be the first.
    void Make() const;

    mutable Maker m_maker;  // empty once asked
    // The size the pixels are made for; the image takes it with them.
    std::uint16_t m_nMadeWidth;
    std::uint16_t m_nMadeHeight;
    std::uint8_t m_nMadeBitsPerPixel;
};
