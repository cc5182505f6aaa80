/*
 * Holds one decoded image and paints it, or plain fills and frames, with a caller's painter. The
 * three loaders all start by dropping the current image; the resource loader finds the bytes and
 * leaves the decoding to the buffer loader. Drawing the image and reading its size go through
 * IsValid, so an object with nothing loaded draws nothing and reports 0 by 0. The static functions
 * use no image and check the painter instead.
 */
#include "uikit/mfcext/CGdiplusWrapper.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/QtText.h"
#include "uikit/mfcext/CResourceFind.h"

CGdiplusWrapper::CGdiplusWrapper() = default;

CGdiplusWrapper::~CGdiplusWrapper() = default;

bool CGdiplusWrapper::LoadBitmapFromResource(unsigned id, orvel::ui::ModuleHandle module, const std::wstring& type)
{
    try {
        DestroyBitmap();
        CResourceFind resource(id, type, module);
        if (!resource.GetBuffer() || !resource.GetSize())
            return false;
        return LoadBitmapFromBuffer(resource.GetBuffer(), resource.GetSize());
    }
    ORVEL_CATCH_ALL(false)
}

bool CGdiplusWrapper::LoadBitmapFromBuffer(const std::uint8_t* data, std::uint32_t size)
{
    try {
        DestroyBitmap();
        // The size is cast to int for the decoder, so anything above 2147483647 is refused before
        // it could turn negative.
        if (!data || size == 0 || size > std::uint32_t(INT32_MAX))
            return false;
        auto image = std::make_unique<QImage>();
        // Decoding goes into a local image, so m_pBitmap is set only after success and a failed
        // load leaves it null.
        if (!image->loadFromData(data, int(size)))
            return false;
        m_pBitmap = std::move(image);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CGdiplusWrapper::LoadBitmapFromFile(const std::wstring& path)
{
    try {
        DestroyBitmap();
        auto image = std::make_unique<QImage>();
        if (!image->load(orvel::ui::ToQString(path)))
            return false;
        m_pBitmap = std::move(image);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CGdiplusWrapper::DrawBitmap(QPainter& painter, int x, int y)
{
    if (!IsValid())
        return false;
    painter.drawImage(QPoint(x, y), *m_pBitmap);
    return true;
}

bool CGdiplusWrapper::DrawBitmap(QPainter& painter, const QRect& source, const QPoint& destination)
{
    if (!IsValid())
        return false;
    painter.drawImage(destination, *m_pBitmap, source);
    return true;
}

void CGdiplusWrapper::DestroyBitmap()
{
    m_pBitmap.reset();
}

bool CGdiplusWrapper::IsValid() const
{
    return m_pBitmap && !m_pBitmap->isNull();
}

std::uint32_t CGdiplusWrapper::GetWidth() const
{
    return IsValid() ? std::uint32_t(m_pBitmap->width()) : 0;
}

std::uint32_t CGdiplusWrapper::GetHeight() const
{
    return IsValid() ? std::uint32_t(m_pBitmap->height()) : 0;
}

bool CGdiplusWrapper::FillRectangle(QPainter& painter, const QRect& rect, orvel::ui::Color color)
{
    if (!painter.isActive())
        return false;
    painter.fillRect(rect, orvel::ui::ToQColor(color));
    return true;
}

bool CGdiplusWrapper::DrawFrame(QPainter& painter, const QRect& rect, orvel::ui::Color color, unsigned width)
{
    if (!painter.isActive())
        return false;
    painter.save();
    QPen pen(orvel::ui::ToQColor(color), qreal(width));
    // The default join would cut the corners off; a miter join keeps them square when the frame is
    // several pixels wide.
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect.left(), rect.top(), rect.width(), rect.height()));
    painter.restore();
    return true;
}

bool CGdiplusWrapper::DrawDialogFrame(QPainter& painter, const QRect& client, orvel::ui::Color frame,
                                      orvel::ui::Color background, orvel::ui::Color band, unsigned frameWidth,
                                      unsigned bandHeight, bool fillBackground)
{
    if (fillBackground && !FillRectangle(painter, client, background))
        return false;
    const int inset = int(frameWidth);
    // With a 100 by 50 client and a frame width of 2, inner starts at (2, 2) and measures 96 by
    // 46. The pen is centred on that outline, so the left side covers x from 1 to 3.
    QRect inner = client.adjusted(inset, inset, -inset, -inset);
    QRect bandRect = inner;
    bandRect.setHeight(int(bandHeight));
    if (!FillRectangle(painter, bandRect, band))
        return false;
    // The frame goes on last because it overlaps the band's outer edge.
    return DrawFrame(painter, inner, frame, frameWidth);
}
