// One bitmap loaded from a resource, a memory buffer or a file, drawn with a
// painter, plus three drawing operations for framed dialogs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QtCore/QPoint>
#include <QtCore/QRect>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiTypes.h"

class QImage;
class QPainter;

class ORVEL_EXPORT CGdiplusWrapper {
public:
    CGdiplusWrapper();
    virtual ~CGdiplusWrapper();
    CGdiplusWrapper(const CGdiplusWrapper&) = delete;
    CGdiplusWrapper& operator=(const CGdiplusWrapper&) = delete;

    // Each load drops the bitmap held so far; false when nothing could be decoded.
    bool LoadBitmapFromResource(unsigned id, orvel::ui::ModuleHandle module, const std::wstring& type);
    bool LoadBitmapFromBuffer(const std::uint8_t* data, std::uint32_t size);
    bool LoadBitmapFromFile(const std::wstring& path);

    // The whole bitmap at its own size.
    bool DrawBitmap(QPainter& painter, int x, int y);
    // A part of the bitmap at `destination`, unscaled, alpha blended.
    bool DrawBitmap(QPainter& painter, const QRect& source, const QPoint& destination);

    void DestroyBitmap();
    bool IsValid() const;
    // 0 without a bitmap.
    std::uint32_t GetWidth() const;
    std::uint32_t GetHeight() const;

    static bool FillRectangle(QPainter& painter, const QRect& rect, orvel::ui::Color color);
    static bool DrawFrame(QPainter& painter, const QRect& rect, orvel::ui::Color color, unsigned width);
    // The client area: background (when asked), a band at the top inside the
    // frame, then the frame `frameWidth` inside the edges.
    static bool DrawDialogFrame(QPainter& painter, const QRect& client, orvel::ui::Color frame,
                                orvel::ui::Color background, orvel::ui::Color band, unsigned frameWidth,
                                unsigned bandHeight, bool fillBackground);

private:
    std::unique_ptr<QImage> m_pBitmap;
};
