/*
 * Moves a tile together with its grid position and creates shared JPEG tiles, where running out of
 * memory yields null instead of an exception.
 */
#include "common/image/OrvelTile.h"

#include <new>

OrvelTile::OrvelTile(OrvelTile&& source)
    : IOrvelImage(), OrvelImage(std::move(static_cast<OrvelImage&>(source))), m_nRow(source.m_nRow),
      m_nColumn(source.m_nColumn)
{
    source.m_nRow = 0;
    source.m_nColumn = 0;
}

std::shared_ptr<IOrvelTile> CreateJpegTile()
{
    try {
        return std::make_shared<OrvelTile>(kImageFormatJpeg);
    }
    catch (const std::bad_alloc&) {
        return nullptr;
    }
}
