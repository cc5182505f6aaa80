// Text conversions between the command library's narrow texts (UTF-8) and the
// user interface's wide texts. A text that cannot be converted is logged and
// gives an empty result.
#pragma once

#include <string>

std::wstring StringToCString(const std::string& text);
std::wstring WStringToCString(const std::wstring& text);
std::string CStringToString(const std::wstring& text);
