/*
 * Turns a tiles drag into bytes and back. The writer appends to one growing vector through the Put
 * helpers, least significant byte first; the reader walks its input with a cursor that moves only
 * after a count has been checked against the bytes left. Both directions must keep the same field
 * order, since nothing in the bytes labels a field. The writer marks every string as wide, while
 * the reader also takes unmarked ones. Decoding gathers items in a local vector and touches the
 * caller's payload only once the last byte is accounted for.
 */
#include "platform/ui/TileDragPayload.h"

#include <QtCore/QString>

#include "platform/ui/QtText.h"

namespace orvel::ui {

const char* const kTilesClipboardFormat = "[Orvel] Tiles Clipboard Format";
const char* const kTilesMimeType = "application/x-orvel-tiles-clipboard-format";

namespace {

// The smallest item: two unmarked empty strings, the address and the unique id.
constexpr std::size_t kMinItemBytes = 1 + 1 + 4 + 4;

void PutU8(std::vector<std::uint8_t>& out, std::uint8_t v)
{
    out.push_back(v);
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// The length counts UTF-16 units, not characters, so one outside the basic plane counts as two.
// "AB" becomes FF FE FF 02 41 00 42 00.
void PutString(std::vector<std::uint8_t>& out, const std::wstring& text)
{
    const QString utf16 = ToQString(text);
    const std::size_t length = std::size_t(utf16.size());
    // The wide marker, then the length in the shortest form that holds it.
    PutU8(out, 0xFF);
    PutU16(out, 0xFFFE);
    if (length < 0xFF) {
        PutU8(out, std::uint8_t(length));
    } else {
        PutU8(out, 0xFF);
        // 0xFFFE itself goes to the four-byte form, so the value that Length knows as the wide
        // marker is never written as a length. 300 gives FF 2C 01; 0xFFFE gives FF FF FF FE FF 00
        // 00.
        if (length < 0xFFFE) {
            PutU16(out, std::uint16_t(length));
        } else {
            PutU16(out, 0xFFFF);
            PutU32(out, std::uint32_t(length));
        }
    }
    for (const QChar unit : utf16)
        PutU16(out, unit.unicode());
}

// A cursor over bytes it does not own; the buffer must outlive it.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}

    std::size_t Left() const { return m_left; }
    bool U8(std::uint8_t& v) { return Take(1, [&](const std::uint8_t* p) { v = p[0]; }); }
    bool U16(std::uint16_t& v)
    {
        return Take(2, [&](const std::uint8_t* p) { v = std::uint16_t(p[0] | p[1] << 8); });
    }
    bool U32(std::uint32_t& v)
    {
        return Take(4, [&](const std::uint8_t* p) {
            // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more
            // would be shifted into the sign bit.
            v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        });
    }
    const std::uint8_t* Bytes(std::size_t count)
    {
        // Comparing before moving keeps m_left from wrapping below zero. A refused read leaves the
        // cursor where it was, so String can still report the true number of bytes left.
        if (count > m_left)
            return nullptr;
        const std::uint8_t* p = m_data;
        m_data += count;
        m_left -= count;
        return p;
    }

    // A string in the archives' form; `error` names what is wrong.
    bool String(std::wstring& out, std::string& error)
    {
        bool wide = false;
        std::uint64_t length = 0;
        if (!Length(wide, length)) {
            error = "string length cut short";
            return false;
        }
        // The claimed length may use all 64 bits, so the cap comes before the narrowing and
        // doubling below; after it, a wide string asks for at most 65534 bytes.
        if (length > kMaxTileDragText) {
            error = "string of " + std::to_string(length) + " characters";
            return false;
        }
        const std::size_t bytes = std::size_t(length) * (wide ? 2 : 1);
        const std::uint8_t* p = Bytes(bytes);
        if (!p) {
            error = "string of " + std::to_string(length) + " characters with " + std::to_string(m_left) +
                    " bytes left";
            return false;
        }
        if (wide) {
            QString utf16(qsizetype(length), Qt::Uninitialized);
            for (std::size_t i = 0; i < length; ++i)
                utf16[qsizetype(i)] = QChar(char16_t(p[2 * i] | p[2 * i + 1] << 8));
            out = FromQString(utf16);
        } else {
            // Here the length is in bytes, so a two-byte UTF-8 sequence counts as 2 and yields one
            // character.
            out = FromQString(QString::fromUtf8(reinterpret_cast<const char*>(p), qsizetype(length)));
        }
        return true;
    }

private:
    template <class F>
    bool Take(std::size_t count, F&& read)
    {
        const std::uint8_t* p = Bytes(count);
        if (!p)
            return false;
        read(p);
        return true;
    }

    // A field with all bits set means that the next wider field holds the length: 05 is 5, FF 2C
    // 01 is 300, and FF FE FF 05 is a wide string of 5 units.
    bool Length(bool& wide, std::uint64_t& length)
    {
        std::uint8_t b = 0;
        std::uint16_t w = 0;
        if (!U8(b))
            return false;
        if (b < 0xFF) {
            length = b;
            return true;
        }
        if (!U16(w))
            return false;
        if (w == 0xFFFE) {
            // The wide marker; the length follows in the same forms.
            wide = true;
            if (!U8(b))
                return false;
            if (b < 0xFF) {
                length = b;
                return true;
            }
            if (!U16(w))
                return false;
        }
        // After a wide marker, w holds the second 16-bit value, the length's own, and no longer
        // the marker.
        if (w < 0xFFFF) {
            length = w;
            return true;
        }
        std::uint32_t d = 0;
        if (!U32(d))
            return false;
        if (d < 0xFFFFFFFF) {
            length = d;
            return true;
        }
        std::uint32_t low = 0, high = 0;
        if (!U32(low) || !U32(high))
            return false;
        length = std::uint64_t(high) << 32 | low;
        return true;
    }

    const std::uint8_t* m_data;
    std::size_t m_left;
};

bool Fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

}  // namespace

std::vector<std::uint8_t> EncodeTileDragPayload(const TileDragPayload& payload)
{
    std::vector<std::uint8_t> out;
    PutU32(out, payload.source);
    PutU32(out, std::uint32_t(payload.items.size()));
    for (const auto& item : payload.items) {
        PutString(out, item.id);
        PutString(out, item.name);
        PutU32(out, item.ipv4);
        PutU32(out, std::uint32_t(item.uniqueId));
    }
    return out;
}

bool DecodeTileDragPayload(const std::uint8_t* data, std::size_t size, TileDragPayload& out, std::string* error,
                           std::size_t maxBytes)
{
    if (!data && size > 0)
        return Fail(error, "no data");
    if (size > maxBytes)
        return Fail(error, "payload of " + std::to_string(size) + " bytes");
    Reader reader(data, size);
    std::uint32_t source = 0, count = 0;
    if (!reader.U32(source) || !reader.U32(count))
        return Fail(error, "header cut short: " + std::to_string(size) + " bytes");
    // The product is taken in 64 bits because a large count times 10 would wrap in 32. Three items
    // need at least 30 bytes, so a count of 3 with 29 left is refused at once.
    if (std::uint64_t(count) * kMinItemBytes > reader.Left())
        return Fail(error, std::to_string(count) + " items with " + std::to_string(reader.Left()) + " bytes left");
    // The count is only a claim: an item in memory is several times its
    // smallest form on the wire, so room is made as items are actually read,
    // never ahead of them.
    std::vector<TileDragItem> items;
    for (std::uint32_t i = 0; i < count; ++i) {
        TileDragItem item;
        std::string why;
        std::uint32_t ipv4 = 0, uniqueId = 0;
        if (!reader.String(item.id, why) || !reader.String(item.name, why))
            return Fail(error, "item " + std::to_string(i) + ": " + why);
        if (!reader.U32(ipv4) || !reader.U32(uniqueId))
            return Fail(error, "item " + std::to_string(i) + ": cut short");
        item.ipv4 = ipv4;
        // Undoes the writer's cast, so FF FF FF FF comes back as -1.
        item.uniqueId = std::int32_t(uniqueId);
        items.push_back(std::move(item));
    }
    if (reader.Left() != 0)
        return Fail(error, std::to_string(reader.Left()) + " bytes after the last item");
    out.source = source;
    // No refusal can follow this point; items the caller already had stay in front of the new
    // ones.
    out.items.insert(out.items.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    return true;
}

}  // namespace orvel::ui
