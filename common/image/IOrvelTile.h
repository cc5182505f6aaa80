// A screen tile: an image with its place in the tile grid (row from the top,
// column from the left, both from 0). A tile is destroyed through IOrvelImage.
#pragma once

#include <cstdint>

#include "common/image/IOrvelImage.h"

class IOrvelTile : public virtual IOrvelImage {
public:
    virtual std::uint8_t GetRow() const = 0;
    virtual void SetRow(std::uint8_t row) = 0;
    virtual std::uint8_t GetColumn() const = 0;
    virtual void SetColumn(std::uint8_t column) = 0;
};
