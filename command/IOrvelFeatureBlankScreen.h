// Blank screens: the students' screens show an image or a text. The settings
// shape the next command message; neither setter sends anything.
#pragma once

#include <string>

#include "command/IOrvelFeature.h"
#include "command/messages/OrvelMessageBlankScreenText.h"
#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IOrvelFeatureBlankScreen : public virtual IOrvelFeature {
public:
    virtual bool SetImage(const std::wstring& fileName) = 0;
    virtual bool SetText(const std::wstring& text, const std::wstring& fontName, int fontSize, int textColor,
                         int backColor, BlankScreenTextAlign align, bool bold, bool underline, bool italic) = 0;
};
