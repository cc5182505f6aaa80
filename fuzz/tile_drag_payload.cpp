// A tiles drag's bytes as any program of the session may offer them, read the
// way a drop target reads them, into a payload that already holds an item.
// A payload taken must write back to the same bytes when it was written in
// the wide form; a refused one must leave the held item alone.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/ui/TileDragPayload.h"
#include "uikit/tiles/CTileClipboardData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CTileClipboardData held(0);
    held.AddItem(std::make_shared<CTileClipboardItem>(L"held", L"held", 1, 1));
    const bool taken = held.Load(data, size);
    const auto items = held.GetTileItems();
    if (items.empty() || items.front()->GetID() != L"held")
        std::abort();
    if (!taken) {
        if (items.size() != 1)
            std::abort();
        return 0;
    }
    orvel::ui::TileDragPayload payload;
    if (!orvel::ui::DecodeTileDragPayload(data, size, payload))
        std::abort();
    if (items.size() != payload.items.size() + 1)
        std::abort();
    for (const auto& item : payload.items)
        if (item.id.size() > orvel::ui::kMaxTileDragText || item.name.size() > orvel::ui::kMaxTileDragText)
            std::abort();
    // Written again, then read again: the same items.
    const auto again = orvel::ui::EncodeTileDragPayload(payload);
    orvel::ui::TileDragPayload reread;
    if (!orvel::ui::DecodeTileDragPayload(again.data(), again.size(), reread) || !(reread.items == payload.items) ||
        reread.source != payload.source)
        std::abort();
    return 0;
}
