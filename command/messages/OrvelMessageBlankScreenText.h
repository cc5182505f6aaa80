// Blank screen with a text, type 24, version 1. Travels as the legacy
// command block (code 1005) that older student programs understand, with no
// message header: the 432-byte block, u16 0, then m_strText as a
// length-prefixed wide string.
//
// Load does not read back what Save writes: it takes the text as UTF-16 from
// byte 434 to a NUL unit, where Save puts the length prefix, and it turns a
// negative font height into points while Save writes m_nFontSize as it
// stands. Student programs depend on both forms as they are.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

// Where the text sits on the blanked screen.
enum class BlankScreenTextAlign : std::int32_t {
    eLeft = 0,
    eCenter = 1,
    eRight = 2,
};

class COrvelMessageBlankScreenText : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageBlankScreenText();

    // False unless the version is 1, the storage holds at least 432 bytes and
    // its first u32 is 1005. Reads at fixed offsets of the storage's bytes,
    // not at the read position.
    bool Load(COrvelBaseStorage& storage) override;
    // False unless the version is 1.
    bool Save(COrvelBaseStorage& storage) override;
    // Member lines only, without the header lines.
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageBlankScreenText"; }

    std::wstring m_strText;
    std::wstring m_strFontName;   // at most 31 UTF-16 units are sent
    std::int32_t m_nFontSize = 0; // saved as the font height; loaded in points
    std::uint32_t m_nTextColor = 0;
    std::uint32_t m_nBackColor = 0;
    BlankScreenTextAlign m_eTextAlign = BlankScreenTextAlign::eCenter;
    bool m_bBold = false;
    bool m_bUnderline = false;
    bool m_bItalic = false;
};
