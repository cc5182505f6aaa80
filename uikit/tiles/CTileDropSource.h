// How a tiles drag looks: the DPI's drag picture with the dragged tile's
// name, or the count of dragged tiles, written on it; its colour-keyed pixels
// clear; the hot spot where the picture's pointer is.
#pragma once

#include <string>

#include <QtCore/QPoint>
#include <QtGui/QImage>

#include "platform/base/OrvelExport.h"

class CTilesWnd;

class ORVEL_EXPORT CTileDropSource {
public:
    // The drag pictures by DPI band and the colour they mark clear pixels with.
    static constexpr unsigned kDragImages[4] = {5000, 5011, 5012, 5013};
    static constexpr unsigned kColorKey = 0x33FFFF;
    // The text of two or more dragged tiles; it takes their number.
    static constexpr unsigned kManyTilesString = 148;

    explicit CTileDropSource(CTilesWnd* grid);
    ~CTileDropSource();

    // Composes the picture and the cursor made from it; false when there is none.
    bool OnBeginDrag();

    const QImage& GetImage() const { return m_image; }
    const QImage& GetCursorImage() const { return m_cursor; }
    QPoint GetHotSpot() const { return m_hotSpot; }
    const std::wstring& GetText() const { return m_strText; }

private:
    bool ComposeSourceBitmap();
    bool CreateCursorFromBitmap();

    CTilesWnd* m_pWndTiles;
    QImage m_image;
    QImage m_cursor;
    QPoint m_hotSpot;
    std::wstring m_strText;
};
