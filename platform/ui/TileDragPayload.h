// The bytes of a tiles drag, the one place where they are written and read.
// Any program of the session may offer this format, so reading treats the
// bytes as outside input: every count and length is checked against the bytes
// left before anything is allocated, strings are capped, and a payload that
// ends early or carries bytes after its last item is refused.
//
// Layout, little-endian: source window id (4), item count (4, unsigned), then
// per item: id, name (each a length prefix and the characters, as the
// design's archives write strings: a wide string is marked 0xFF 0xFFFE and
// carries UTF-16LE units; an unmarked one carries 8-bit characters, read as
// UTF-8), IPv4 address (4, unsigned), unique id (4, signed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/OrvelExport.h"
#include "platform/ui/UiTypes.h"

namespace orvel::ui {

// The registered name of the format, and the MIME type it travels as.
ORVEL_EXPORT extern const char* const kTilesClipboardFormat;
ORVEL_EXPORT extern const char* const kTilesMimeType;

// The most characters an id or a name may have, and the most bytes a payload.
constexpr std::size_t kMaxTileDragText = 32767;
constexpr std::size_t kMaxTileDragBytes = 16u << 20;

struct TileDragItem {
    std::wstring id;
    std::wstring name;
    std::uint32_t ipv4 = 0;
    std::int32_t uniqueId = -1;
    friend bool operator==(const TileDragItem&, const TileDragItem&) = default;
};

struct TileDragPayload {
    WindowId source = 0;
    std::vector<TileDragItem> items;
};

// Texts longer than kMaxTileDragText are written whole; the reader refuses them.
ORVEL_EXPORT std::vector<std::uint8_t> EncodeTileDragPayload(const TileDragPayload& payload);

// Appends the items read to `out.items` and sets `out.source`. On failure
// `out` is unchanged, false is returned and `error` says why. A payload of
// more than `maxBytes` is refused before any of it is read; tests pass a
// smaller cap, so that a whole payload at the cap is quick to make and read.
ORVEL_EXPORT bool DecodeTileDragPayload(const std::uint8_t* data, std::size_t size, TileDragPayload& out,
                                        std::string* error = nullptr, std::size_t maxBytes = kMaxTileDragBytes);

}  // namespace orvel::ui
