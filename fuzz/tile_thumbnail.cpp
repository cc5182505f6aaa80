// A student's thumbnail exactly as it arrives, decoded as a student's picture
// is (whole data only): through the tile's image data and the drawing
// helper, into a picture kept from one input to the next (the decoder reuses
// a matching buffer). A decoded picture must have the size its header gives, within the
// cap; a refused one must leave no picture behind.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QtGui/QImage>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/ui/ImageDecode.h"
#include "uikit/tiles/CStudentTile.h"
#include "uikit/tiles/CTilesDrawingHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    static auto tile = std::make_shared<CStudentTile>(nullptr, L"fuzz");
    static QImage image;
    auto buffer = std::make_shared<COrvelMemoryBuffer>();
    if (size > 0)
        buffer->Append(data, static_cast<std::uint32_t>(size));
    tile->SetImageData(buffer);

    orvel::ui::Size header;
    const bool headerRead = orvel::ui::ReadImageSize(data, size, header);
    if (CTilesDrawingHelper::GetTileImage(tile, image)) {
        if (!headerRead || image.width() != header.cx || image.height() != header.cy ||
            image.width() > orvel::ui::kMaxImageSide || image.height() > orvel::ui::kMaxImageSide)
            std::abort();
    } else if (!image.isNull()) {
        std::abort();
    }
    return 0;
}
