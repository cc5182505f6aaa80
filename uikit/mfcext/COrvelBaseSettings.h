// What the application base reads of a program's settings object.
#pragma once

#include <string>

#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT COrvelBaseSettings {
public:
    virtual ~COrvelBaseSettings() = default;
    // The language code in the language module's file name ("En", "Fr").
    virtual std::wstring GetLanguage() const = 0;
    virtual void SetLanguage(const std::wstring& language) = 0;
    // The level (0 to 4) the logger starts with.
    virtual int GetLoggingLevel() const = 0;
    virtual void SetLoggingLevel(int level) = 0;
    // The program's folder below the user's data folders, with a leading and
    // a trailing separator ("\Korvan\OrvelTeacher\").
    virtual std::wstring GetAppDataSubfolder() const = 0;
};
