/*
 * Turns a blank-screen text message into the fixed legacy command block and back. Load and Save
 * address fields by offset inside the block, with the helpers above them converting the face name,
 * the font height and the colour text for Dump. Both check the version before they touch the
 * storage. Save builds the whole block in memory first, then writes it, a zero u16 and the text in
 * that order.
 */
#include "command/messages/OrvelMessageBlankScreenText.h"

#include <cstdio>

#include "command/messages/LegacyCommandBlock.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"

namespace {

using namespace orvel::legacy;

// The face-name field holds 32 units with a terminating NUL. A longer name
// is cut to 31 units, and a surrogate pair is not split by the cut.
void PutFaceName(std::uint8_t* block, const std::wstring& name)
{
    std::u16string units = orvel::text::ToUtf16(name);
    // One unit of the field is kept back for the terminating NUL, so 31 of 32 are usable.
    const std::size_t room = kFontFaceNameUnits - 1;
    if (units.size() > room) {
        std::size_t keep = room;
        // A high surrogate in the last kept place has its partner just past the cut. For a 40-unit
        // name with one at index 30, keep drops from 31 to 30 and the pair goes as a whole.
        if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF)
            --keep;
        units.resize(keep);
    }
    std::uint8_t* out = block + kOffsetFontFaceName;
    // Low byte first, as the block is little-endian. No NUL is written here, so the end of the
    // name relies on what the block already holds after it.
    for (char16_t unit : units) {
        *out++ = static_cast<std::uint8_t>(unit & 0xFF);
        *out++ = static_cast<std::uint8_t>(unit >> 8);
    }
}

// lfHeight to points: a negative height is the character height in pixels
// at 96 dpi, 0 asks for the default size, a positive one is taken as it is.
// Computed in 64 bits, so no height overflows.
std::int32_t FontSizeFromHeight(std::int32_t height)
{
    // A height of -16 gives 16 * 72 / 96 = 12 points; the division drops any fraction, so -15
    // gives 11.
    if (height < 0)
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(height) * 72 / 96);
    if (height == 0)
        return 72;
    return height;
}

std::string Hex(std::uint32_t value)
{
    // The longest result is "0xffffffff", 10 characters and a NUL, so 16 bytes are enough.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

}  // namespace

COrvelMessageBlankScreenText::COrvelMessageBlankScreenText()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageBlankScreenText), kVersion)
{
}

bool COrvelMessageBlankScreenText::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        std::uint32_t size = 0;
        // The size is checked before any fixed offset is read, since the reads below reach across
        // the whole block.
        if (!storage.GetSize(size) || size < kBlockSize)
            return false;
        const std::uint8_t* data = storage.GetAsMemoryBuffer();
        if (!data || GetU32(data, 0) != kCodeBlankScreen)
            return false;

        m_nBackColor = GetU32(data, kOffsetBackColor);
        m_nTextColor = GetU32(data, kOffsetTextColor);
        // The end limit is the field's own end, 64 bytes on, so a name without a NUL cannot run
        // into the fields behind it.
        m_strFontName = GetUtf16z(data, kOffsetFontFaceName, kOffsetFontFaceName + 2 * kFontFaceNameUnits);
        m_nFontSize = FontSizeFromHeight(static_cast<std::int32_t>(GetU32(data, kOffsetFontHeight)));
        // The weight is compared as a signed number, so any weight from the bold value up counts
        // as bold and one with the top bit set does not.
        m_bBold = static_cast<std::int32_t>(GetU32(data, kOffsetFontWeight)) >= kFontWeightBold;
        m_bUnderline = data[kOffsetFontUnderline] != 0;
        m_bItalic = data[kOffsetFontItalic] != 0;
        m_strText = GetUtf16z(data, kBlockSize + 2, size);

        const std::uint32_t flags = GetU32(data, kOffsetBlankFlags);
        // Left wins if both bits are set. With neither, m_eTextAlign keeps its earlier value,
        // which is eCenter in a new message.
        if (flags & kBlankAlignLeft)
            m_eTextAlign = BlankScreenTextAlign::eLeft;
        else if (flags & kBlankAlignRight)
            m_eTextAlign = BlankScreenTextAlign::eRight;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageBlankScreenText::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        Block block = MakeBlock(kCodeBlankScreen);
        std::uint8_t* data = block.data();
        PutU32(data, kOffsetBackColor, m_nBackColor);
        PutU32(data, kOffsetTextColor, m_nTextColor);
        PutU32(data, kOffsetFontHeight, static_cast<std::uint32_t>(m_nFontSize));
        PutU32(data, kOffsetFontWeight, static_cast<std::uint32_t>(m_bBold ? kFontWeightBold : kFontWeightNormal));
        data[kOffsetFontItalic] = m_bItalic ? 1 : 0;
        data[kOffsetFontUnderline] = m_bUnderline ? 1 : 0;
        PutFaceName(data, m_strFontName);
        // Centre has no flag of its own: it is sent by writing neither bit.
        if (m_eTextAlign == BlankScreenTextAlign::eLeft)
            PutU32(data, kOffsetBlankFlags, kBlankAlignLeft);
        else if (m_eTextAlign == BlankScreenTextAlign::eRight)
            PutU32(data, kOffsetBlankFlags, kBlankAlignRight);

        bool result = storage.WriteBytes(data, kBlockSize);
        // The call stands before "&& result" so that it runs even after a failed write, while the
        // failure is still kept for the return value.
        result = storage.WriteUInt16(0) && result;
        result = storage.WriteWString(m_strText) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageBlankScreenText::Dump(std::string& text) const
{
    try {
        DumpLine(text, "m_strText", m_strText);
        DumpLine(text, "m_strFontName", m_strFontName);
        DumpLine(text, "m_nFontSize", static_cast<std::int64_t>(m_nFontSize));
        DumpLine(text, "m_nTextColor", Hex(m_nTextColor));
        DumpLine(text, "m_nBackColor", Hex(m_nBackColor));
        DumpLine(text, "static_cast<orvel::v_uint8_t>(m_eTextAlign)",
                 static_cast<std::uint64_t>(static_cast<std::uint8_t>(m_eTextAlign)));
        DumpLine(text, "m_bBold", static_cast<std::uint64_t>(m_bBold));
        DumpLine(text, "m_bUnderline", static_cast<std::uint64_t>(m_bUnderline));
        DumpLine(text, "m_bItalic", static_cast<std::uint64_t>(m_bItalic));
    }
    ORVEL_CATCH_ALL()
}
