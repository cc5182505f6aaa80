// Outside bytes as a received showcase: a geometry, then tiles, each with its
// place, size and JPEG data, then the region image, as the demo port's
// packets hand them to the frame assembler.
//   geometry: u16 width, u16 height, i32 origin x, i32 origin y, u16 bits per
//             pixel, u32 region top-left, u32 region bottom-right
//   tile:     u8 row, u8 column, u16 width, u16 height, u16 length, data
// Sizes are little-endian. The frame is kept within 2048 x 2048 pixels so
// that a run is about the checks, not about allocating.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/image/OrvelTile.h"
#include "command/engines/ShowcaseFrameAssembler.h"
#include "common/image/OrvelMemoryBuffer.h"

namespace {

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_pData(data), m_nLeft(size) {}

    template <class T>
    bool Read(T& value)
    {
        if (m_nLeft < sizeof(T))
            return false;
        std::memcpy(&value, m_pData, sizeof(T));
        m_pData += sizeof(T);
        m_nLeft -= sizeof(T);
        return true;
    }
    const std::uint8_t* Take(std::size_t count)
    {
        if (m_nLeft < count)
            return nullptr;
        const std::uint8_t* at = m_pData;
        m_pData += count;
        m_nLeft -= count;
        return at;
    }

private:
    const std::uint8_t* m_pData;
    std::size_t m_nLeft;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in(data, size);
    std::uint16_t width = 0, height = 0, bitsPerPixel = 0;
    std::int32_t originX = 0, originY = 0;
    std::uint32_t topLeft = 0, bottomRight = 0;
    if (!in.Read(width) || !in.Read(height) || !in.Read(originX) || !in.Read(originY) || !in.Read(bitsPerPixel) ||
        !in.Read(topLeft) || !in.Read(bottomRight))
        return 0;
    CShowcaseFrameAssembler assembler("fuzz");
    assembler.SetGeometry(width & 0x7FF, height & 0x7FF, originX, originY, bitsPerPixel, topLeft, bottomRight);
    for (int tiles = 0; tiles < 64; ++tiles) {
        std::uint8_t row = 0, column = 0;
        std::uint16_t tileWidth = 0, tileHeight = 0, length = 0;
        if (!in.Read(row) || !in.Read(column) || !in.Read(tileWidth) || !in.Read(tileHeight) || !in.Read(length))
            break;
        const std::uint8_t* bytes = in.Take(length);
        if (!bytes)
            break;
        auto tile = std::make_unique<OrvelTile>(kImageFormatJpeg);
        tile->SetRow(row);
        tile->SetColumn(column);
        tile->SetWidth(tileWidth);
        tile->SetHeight(tileHeight);
        tile->SetData(bytes, length);
        assembler.AddTile(std::move(tile));
    }
    // The region's every pixel is there to be read, unless its copy was
    // refused at the bound: then it has none.
    if (auto region = assembler.GetRegionImage(); region && !region->IsEmpty()) {
        const auto pixels = region->GetBuffer();
        const std::size_t bytes = static_cast<std::size_t>(region->GetWidth()) * region->GetHeight() * 4;
        if (pixels->GetCapacity() < bytes)
            std::abort();
        volatile std::uint8_t last = pixels->GetData()[bytes - 1];
        (void)last;
    }
    return 0;
}
