// The one image type of the system: a byte buffer (raw pixels or a JPEG
// stream) with the size of the picture it holds. Raw pixels run top to bottom
// without row padding, 32 bits per pixel in byte order B, G, R, A.
// Images move between stages (take-over, ShareTo) and are deep-copied only on
// request (CopyTo). The buffer handle is never empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class COrvelMemoryBuffer;

// Image formats.
constexpr std::int32_t kImageFormatRaw = 0;
constexpr std::int32_t kImageFormatJpeg = 1;

// The filter of Resample and Scale; any other value is nearest neighbour.
enum ResampleMode : int {
    eResampleLinear = 0,
    eResampleCubic = 1,
    eResampleFant = 2,
    eResampleHighQualityCubic = 3,
    eResampleNearestNeighbor = 4,
};

// Largest width and height an image is built with. Sizes often come from a
// peer (tile and frame geometry, JPEG headers); this bounds what they can make
// us allocate (16384 x 16384 x 4 bytes = 1 GiB).
constexpr std::uint32_t kMaxImageDimension = 16384;

class IOrvelImage {
public:
    virtual ~IOrvelImage() = default;

    virtual std::int32_t GetFormat() const = 0;
    virtual std::uint16_t GetWidth() const = 0;
    virtual void SetWidth(std::uint16_t width) = 0;
    virtual std::uint16_t GetHeight() const = 0;
    virtual void SetHeight(std::uint16_t height) = 0;
    virtual std::uint8_t GetBitsPerPixel() const = 0;
    virtual void SetBitsPerPixel(std::uint8_t bitsPerPixel) = 0;
    // Another handle to the same buffer.
    virtual std::shared_ptr<COrvelMemoryBuffer> GetBuffer() const = 0;
    // False, nothing changed, for an empty handle.
    virtual bool SetBuffer(std::shared_ptr<COrvelMemoryBuffer> buffer) = 0;
    // The buffer then holds exactly these bytes; false for null bytes or 0.
    virtual bool SetData(const void* bytes, std::uint32_t length) = 0;
    // True unless there are valid bytes and width, height and depth are all set.
    virtual bool IsEmpty() const = 0;
    // Same format, size, depth and pixel bytes.
    virtual bool IsEqual(const IOrvelImage& other) const = 0;
    // Format 0, size 0, 32 bits per pixel and a fresh empty buffer.
    virtual void Reset() = 0;
    // Deep copy; the destination is labelled raw (format 0).
    virtual bool CopyTo(IOrvelImage* destination) const = 0;
    // Hands the buffer to the destination and resets this image.
    virtual bool ShareTo(IOrvelImage* destination) = 0;
    // Crops a raw image; parts of the rectangle outside it are zero.
    virtual bool CopyRect(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                          IOrvelImage* destination) const = 0;
    // This image at (0, 0) and `other` over it at (x, y), into a new raw image.
    virtual bool Merge(const IOrvelImage& other, std::uint16_t x, std::uint16_t y, IOrvelImage* output) const = 0;
    // Pastes `source` (or its top-left width x height when both are smaller)
    // at (x, y), cut at this image's edges.
    virtual bool CopyRegion(const IOrvelImage& source, std::uint16_t x, std::uint16_t y, std::uint16_t width,
                            std::uint16_t height) = 0;
    virtual bool Resample(std::uint16_t width, std::uint16_t height, bool keepAspect, int mode,
                          IOrvelImage* output) const = 0;
    virtual bool Scale(float factor, int mode, IOrvelImage* output) const = 0;
    // Writes the valid bytes to a file (debugging aid).
    virtual bool DumpToFile(const std::string& path) const = 0;
    virtual void SetFormat(std::int32_t format) = 0;
    // At least `size` bytes of storage (never shrinks) and no valid bytes;
    // zeroFill clears the whole storage.
    virtual void AllocateBuffer(std::uint32_t size, bool zeroFill) = 0;
};
