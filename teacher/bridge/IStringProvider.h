// Texts of the user interface by resource id, the branding's own first.
#pragma once

#include <string>

class IStringProvider {
public:
    virtual ~IStringProvider() = default;
    // The branding's string of `id` when it has one, else the language
    // resources' string; empty when neither has it.
    virtual std::wstring LoadBrandedString(unsigned int id) = 0;
};
