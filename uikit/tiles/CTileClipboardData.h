// What a tiles drag carries: the grid it started from and one item per
// dragged tile, in the grid's order. Store gives the tiles format's bytes;
// Load reads them as another program may have written them, refusing (with a
// log line) a payload that is cut short, too large or followed by more bytes,
// and appends the items read to those already held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"
#include "uikit/tiles/CTileClipboardItem.h"

class ORVEL_EXPORT CTileClipboardData {
public:
    // A drop target passes 0: loading sets the source.
    explicit CTileClipboardData(orvel::ui::WindowId source) : m_source(source) {}
    ~CTileClipboardData();

    orvel::ui::WindowId GetSourceHwnd() const { return m_source; }
    std::list<std::shared_ptr<CTileClipboardItem>> GetTileItems() const { return m_items; }
    void AddItem(std::shared_ptr<CTileClipboardItem> item);

    std::vector<std::uint8_t> Store() const;
    bool Load(const std::uint8_t* data, std::size_t size);
    bool Load(const std::vector<std::uint8_t>& bytes) { return Load(bytes.data(), bytes.size()); }

private:
    orvel::ui::WindowId m_source;
    std::list<std::shared_ptr<CTileClipboardItem>> m_items;
};
