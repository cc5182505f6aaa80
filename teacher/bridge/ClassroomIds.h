// A classroom's id is spelt as its file names it; a default stored by hand or
// by another version may spell it in other letter case. Classroom ids are
// compared only here, so every place takes the same two spellings for one.
#pragma once

#include <algorithm>
#include <string>

// Ids are made of ASCII letters, digits, '-' and '_': only A to Z fold.
inline bool SameClassroomId(const std::wstring& a, const std::wstring& b)
{
    const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](wchar_t x, wchar_t y) { return fold(x) == fold(y); });
}
