// GUID text helpers of the teacher application.
#pragma once

#include <string>

// Text of a new GUID; the null-GUID text when none could be made, empty on an exception.
std::string GenerateGuidString();
// True exactly when `text` names a GUID other than the null GUID.
bool IsValidGuidString(const std::string& text);
