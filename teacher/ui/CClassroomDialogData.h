// What the classroom panel shows and returns: a classroom to create (isNew)
// or the saved classroom of that id.
#pragma once

#include <string>

#include "uikit/mfcext/CPanelDialogData.h"

class CClassroomDialogData : public CPanelDialogData {
public:
    CClassroomDialogData(bool isNew, std::wstring id, std::wstring name, std::wstring description,
                         bool openEnrollment, bool isDefault);
    ~CClassroomDialogData() override;

    std::wstring GetId() const { return m_strId; }
    std::wstring GetName() const { return m_strName; }
    std::wstring GetDescription() const { return m_strDescription; }

    std::wstring m_strId;
    std::wstring m_strName;
    std::wstring m_strDescription;
    bool m_bOpenEnrollment;
    bool m_bDefault;
};
