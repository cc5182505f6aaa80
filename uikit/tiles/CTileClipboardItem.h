// One dragged tile as the drop target receives it: id, name, address, unique id.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/OrvelExport.h"

// Holds copies of a tile's values and no link to the tile, so an item stays readable after the
// tile is gone.
class ORVEL_EXPORT CTileClipboardItem {
public:
    CTileClipboardItem() = default;
    CTileClipboardItem(std::wstring id, std::wstring name, std::uint32_t ipv4, int uniqueId)
        : m_strID(std::move(id)), m_strName(std::move(name)), m_nIPv4Address(ipv4), m_nUniqueID(uniqueId)
    {
    }

    const std::wstring& GetID() const { return m_strID; }
    const std::wstring& GetName() const { return m_strName; }
    std::uint32_t GetIPv4Address() const { return m_nIPv4Address; }
    int GetUniqueID() const { return m_nUniqueID; }

private:
    std::wstring m_strID;
    std::wstring m_strName;
    std::uint32_t m_nIPv4Address = 0;
    // Tiles count their unique ids up from 0, so -1 marks an item not given one.
    int m_nUniqueID = -1;
};
