// A student as the main window learns of it: joined, left or renamed. Each
// message fills only the fields it needs; the rest stay empty or 0.
#pragma once

#include <cstdint>
#include <string>

// A join, a leave or a new nickname that waited in its student's newest-wins
// slot says itself what it is: what the window had not taken yet is merged
// into one record (a join and the leave that undid it, a rename folded into
// the join before it), and the message that brought the record may be that
// of another kind. Without it, the message says.
enum class StudentPresence { AsPosted, Joined, Left, Renamed };

struct StudentInfo {
    std::wstring m_strStudentId;
    std::wstring m_strMachineName;
    std::wstring m_strNickname;
    std::uint32_t m_dwIPAddress = 0;
    int m_bPersistent = 0;
    StudentPresence m_ePresence = StudentPresence::AsPosted;
    // Of a leave: m_strNickname is a name of the student the window has not
    // shown yet (it joined or renamed itself with it before it left).
    bool m_bRenamedBeforeLeaving = false;
    // Of a join: the student left before it, and the window has not taken
    // that leave (of a student persistent as m_bLeftPersistent says).
    bool m_bLeftBefore = false;
    int m_bLeftPersistent = 0;
};
