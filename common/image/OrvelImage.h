// The image implementation, with the JPEG encoder and decoder. The TurboJPEG
// handles are passed as void* so that this header does not pull in TurboJPEG;
// the caller owns them and uses each from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/image/IOrvelImage.h"

class OrvelImage : public virtual IOrvelImage {
public:
    explicit OrvelImage(std::int32_t format = kImageFormatRaw);
    // Takes over any image: its fields and buffer, then resets it.
    explicit OrvelImage(IOrvelImage& source);
    OrvelImage(OrvelImage&& source);
    OrvelImage& operator=(OrvelImage&& source);
    OrvelImage(const OrvelImage&) = delete;
    OrvelImage& operator=(const OrvelImage&) = delete;
    ~OrvelImage() override = default;

    std::int32_t GetFormat() const override { return m_nFormat; }
    std::uint16_t GetWidth() const override { return m_nWidth; }
    void SetWidth(std::uint16_t width) override { m_nWidth = width; }
    std::uint16_t GetHeight() const override { return m_nHeight; }
    void SetHeight(std::uint16_t height) override { m_nHeight = height; }
    std::uint8_t GetBitsPerPixel() const override { return m_nBitsPerPixel; }
    void SetBitsPerPixel(std::uint8_t bitsPerPixel) override { m_nBitsPerPixel = bitsPerPixel; }
    std::shared_ptr<COrvelMemoryBuffer> GetBuffer() const override { return m_spBuffer; }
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
    void SetFormat(std::int32_t format) override { m_nFormat = format; }
    void AllocateBuffer(std::uint32_t size, bool zeroFill) override;

    // Raw 32-bit pixels to a JPEG image in `output` (4:4:4, fast DCT). An image
    // that already is JPEG succeeds at once and leaves the output alone.
    bool EncodeJpeg(void* compressor, std::uint8_t quality, IOrvelImage* output) const;
    // This JPEG image to raw 32-bit pixels in `output` (accurate DCT). The
    // stream's size must be this image's width and height. The header is
    // read with `decompressor`; the pixels are decoded by libjpeg, which
    // refuses a JPEG of more than kMaxJpegScans scans
    // (platform/image/OrvelJpegScanLimit.h) before decoding the scan past them.
    bool DecodeJpeg(void* decompressor, IOrvelImage* output) const;

private:
    std::int32_t m_nFormat;
    std::uint16_t m_nWidth = 0;
    std::uint16_t m_nHeight = 0;
    std::uint8_t m_nBitsPerPixel = 32;
    std::shared_ptr<COrvelMemoryBuffer> m_spBuffer;
};

// A raw, zero-filled image of that size with every byte valid; empty when the
// size is 0, above kMaxImageDimension, or the storage cannot be had.
OrvelImage CreateImage(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel);
