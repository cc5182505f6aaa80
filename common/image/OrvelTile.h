// The tile implementation: an image plus its row and column in the grid.
#pragma once

#include <cstdint>
#include <memory>

#include "common/image/IOrvelTile.h"
#include "common/image/OrvelImage.h"

class OrvelTile : public OrvelImage, public IOrvelTile {
public:
    explicit OrvelTile(std::int32_t format = kImageFormatRaw) : OrvelImage(format) {}
    // Moves the image part, copies row and column and zeroes the source's.
    OrvelTile(OrvelTile&& source);
    OrvelTile(const OrvelTile&) = delete;
    OrvelTile& operator=(const OrvelTile&) = delete;
    OrvelTile& operator=(OrvelTile&&) = delete;
    ~OrvelTile() override = default;

    std::uint8_t GetRow() const override { return m_nRow; }
    void SetRow(std::uint8_t row) override { m_nRow = row; }
    std::uint8_t GetColumn() const override { return m_nColumn; }
    void SetColumn(std::uint8_t column) override { m_nColumn = column; }

private:
    std::uint8_t m_nRow = 0;
    std::uint8_t m_nColumn = 0;
};

// A new JPEG tile (format 1, size 0, 32 bits per pixel, row and column 0).
std::shared_ptr<IOrvelTile> CreateJpegTile();
