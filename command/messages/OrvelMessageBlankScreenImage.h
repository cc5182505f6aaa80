// Blank screen with an image, type 25, version 1. Travels as the legacy
// command block (code 1005, nothing else set) with no message header,
// followed by m_strFileName as a length-prefixed wide string.
//
// Load takes the name as UTF-16 from byte 432 to a NUL unit, where Save puts
// the length prefix: the two forms are not symmetric, and student programs
// depend on both as they are.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageBlankScreenImage : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageBlankScreenImage();

    // False unless the version is 1, the storage holds at least 432 bytes and
    // its first u32 is 1005; the name is taken only when byte 432 is not 0.
    bool Load(COrvelBaseStorage& storage) override;
    // False unless the version is 1.
    bool Save(COrvelBaseStorage& storage) override;
    // The file-name line only, without the header lines.
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageBlankScreenImage"; }

    std::wstring m_strFileName;  // the image file the students show
};
