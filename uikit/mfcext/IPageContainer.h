// A dialog that holds pages and switches between them.
#pragma once

#include "platform/base/OrvelExport.h"
#include "uikit/mfcext/DialogPages.h"

class ORVEL_EXPORT IPageContainer {
public:
    virtual ~IPageContainer() = default;
    // Hides the current page and shows `destination`; 0 on failure.
    virtual int OnNavigateToPage(DialogPages destination) = 0;
};
