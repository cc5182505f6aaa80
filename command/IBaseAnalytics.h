// The usage-hit face of the teacher manager. The application reaches it by a
// dynamic cast of its ITeacherManager pointer, so its type information is
// exported.
#pragma once

#include <string>

#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IBaseAnalytics {
public:
    virtual ~IBaseAnalytics() = default;

    // Records one user action. Never waits for the network.
    virtual bool RecordHitEvent(const std::wstring& category, const std::wstring& action,
                                const std::wstring& label, int value) = 0;
};
