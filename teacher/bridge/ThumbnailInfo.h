// A student's thumbnail for the main window: the encoded picture as received,
// shared with the command library rather than copied. An empty buffer is
// still a valid record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class COrvelMemoryBuffer;

struct ThumbnailInfo {
    std::wstring m_strStudentId;
    std::shared_ptr<COrvelMemoryBuffer> m_spImageBuffer;
    // The computer the picture came from (its address, or a stand-in when
    // unknown): the lines a picture causes go by it.
    std::uint32_t m_nComputer = 0;
};
