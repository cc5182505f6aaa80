// Texts that come from other computers (student names, nicknames, ids,
// computer names) are cut to a fixed length before they reach a record, a
// window title or a log line, so no peer decides how much the user
// interface has to hold or draw.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kMaxStudentTextLength = 256;

inline std::wstring BoundedText(std::wstring text)
{
    if (text.size() > kMaxStudentTextLength)
        text.resize(kMaxStudentTextLength);
    return text;
}
