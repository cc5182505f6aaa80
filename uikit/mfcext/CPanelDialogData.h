// Base of the data a panel dialog shows and returns.
#pragma once

#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT CPanelDialogData {
public:
    explicit CPanelDialogData(bool isNew) : m_bIsNew(isNew) {}
    virtual ~CPanelDialogData();

    // True when the data stand for an item still to be created.
    bool IsNewData() const { return m_bIsNew; }

private:
    bool m_bIsNew;
};
