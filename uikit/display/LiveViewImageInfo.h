// A live-view frame for the live-view thread: a copy of the encoded picture
// of the frame's first chunk and its size.
#pragma once

#include <memory>
#include <string>

class COrvelMemoryBuffer;

struct LiveViewImageInfo {
    std::wstring m_strStudentId;
    std::shared_ptr<COrvelMemoryBuffer> m_spImageBuffer;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
