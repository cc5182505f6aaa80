// A student as the main window learns of it: joined, left or renamed. Each
// message fills only the fields it needs; the rest stay empty or 0.
#pragma once

#include <cstdint>
#include <string>

// A join or a leave that waited in its student's newest-wins slot says
// itself which of the two it is: a join and the leave that undid it before
// the window took either wait as one, and the message that brought the
// record may be the other one's. Without it, the message says.
enum class StudentPresence { AsPosted, Joined, Left };

struct StudentInfo {
    std::wstring m_strStudentId;
    std::wstring m_strMachineName;
    std::wstring m_strNickname;
    std::uint32_t m_dwIPAddress = 0;
    int m_bPersistent = 0;
    StudentPresence m_ePresence = StudentPresence::AsPosted;
};
