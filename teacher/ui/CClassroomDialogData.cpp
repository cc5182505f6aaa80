/*
 * Holds one classroom's values on their way between the manager page and its panel; strings arrive
 * by value and are moved into the members.
 */
#include "teacher/ui/CClassroomDialogData.h"

CClassroomDialogData::CClassroomDialogData(bool isNew, std::wstring id, std::wstring name, std::wstring description,
                                           bool openEnrollment, bool isDefault)
    : CPanelDialogData(isNew),
      m_strId(std::move(id)),
      m_strName(std::move(name)),
      m_strDescription(std::move(description)),
      m_bOpenEnrollment(openEnrollment),
      m_bDefault(isDefault)
{
}

CClassroomDialogData::~CClassroomDialogData() = default;
