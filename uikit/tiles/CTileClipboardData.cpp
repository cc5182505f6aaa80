/*
 * Turns a drag's source window and tile items into payload bytes and back, leaving the byte format
 * itself to EncodeTileDragPayload and DecodeTileDragPayload.
 */
#include "uikit/tiles/CTileClipboardData.h"

#include "platform/log/OrvelLogger.h"
#include "platform/ui/TileDragPayload.h"

CTileClipboardData::~CTileClipboardData() = default;

void CTileClipboardData::AddItem(std::shared_ptr<CTileClipboardItem> item)
{
    // A null item is dropped here because Store dereferences each held item without a check.
    if (item)
        m_items.push_back(std::move(item));
}

std::vector<std::uint8_t> CTileClipboardData::Store() const
{
    orvel::ui::TileDragPayload payload;
    payload.source = m_source;
    for (const auto& item : m_items)
        payload.items.push_back(orvel::ui::TileDragItem{item->GetID(), item->GetName(), item->GetIPv4Address(),
                                                        std::int32_t(item->GetUniqueID())});
    return orvel::ui::EncodeTileDragPayload(payload);
}

bool CTileClipboardData::Load(const std::uint8_t* data, std::size_t size)
{
    try {
        orvel::ui::TileDragPayload payload;
        std::string error;
        if (!orvel::ui::DecodeTileDragPayload(data, size, payload, &error)) {
            orvel::log::Write(orvel::log::Error, "CTileClipboardData::Serialize - payload refused: " + error);
            return false;
        }
        // Source and items are touched only after the whole payload has decoded, so a refused one
        // leaves this object as it was.
        m_source = payload.source;
        for (auto& item : payload.items)
            m_items.push_back(std::make_shared<CTileClipboardItem>(std::move(item.id), std::move(item.name), item.ipv4,
                                                                   int(item.uniqueId)));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
