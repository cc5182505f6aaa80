// A student as the main window learns of it: joined, left or renamed. Each
// message fills only the fields it needs; the rest stay empty or 0.
#pragma once

#include <cstdint>
#include <string>

struct StudentInfo {
    std::wstring m_strStudentId;
    std::wstring m_strMachineName;
    std::wstring m_strNickname;
    std::uint32_t m_dwIPAddress = 0;
    int m_bPersistent = 0;
};
