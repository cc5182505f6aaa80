#include "uikit/display/FeaturePictures.h"

#include <vector>

#include <QtGui/QPainter>
#include <QtGui/QPolygon>

#include "common/image/OrvelMemoryBuffer.h"
#include "platform/ui/ImageDecode.h"
#include "platform/ui/Resources.h"

namespace orvel::display {

QImage PixelsOf(const IOrvelImage& image)
{
    const auto buffer = image.GetBuffer();
    const int w = image.GetWidth(), h = image.GetHeight();
    if (!buffer || image.GetBitsPerPixel() != 32 || w == 0 || h == 0)
        return {};
    const std::uint64_t stride = std::uint64_t(w) * 4;
    if (std::uint64_t(buffer->GetSize()) < stride * std::uint64_t(h))
        return {};
    // Screen pixels carry no alpha worth reading (the X server leaves it 0):
    // they are drawn opaque.
    return QImage(buffer->GetData(), w, h, int(stride), QImage::Format_RGB32);
}

QImage LoadApplicationPicture(unsigned id)
{
    std::vector<std::uint8_t> bytes;
    if (orvel::ui::FindResource(orvel::ui::ExecutableModule(), L"PNG", std::to_wstring(id), bytes) != 0)
        return {};
    QImage image;
    if (!orvel::ui::DecodeImage(bytes.data(), bytes.size(), image))
        return {};
    return image;
}

QImage ArrowPointer()
{
    // The classic arrow: a black outline around a white body, its tip at (0, 0).
    QImage pointer(12, 19, QImage::Format_ARGB32_Premultiplied);
    pointer.fill(Qt::transparent);
    QPainter painter(&pointer);
    const QPolygon arrow({{0, 0}, {0, 16}, {4, 12}, {7, 18}, {9, 17}, {6, 11}, {11, 11}});
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawPolygon(arrow);
    painter.setPen(Qt::black);
    painter.drawPoint(0, 0);
    return pointer;
}

}  // namespace orvel::display
