// The panel in which the teacher names a new classroom or changes a saved
// one: name, description and whether it is the default classroom. It sits at
// the right edge of the classroom manager page; OK checks the name (not
// empty, not another classroom's in any letter case) and asks before the
// default classroom changes.
#pragma once

#include <memory>
#include <string>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include "teacher/bridge/ITeacherClassroomManager.h"
#include "uikit/mfcext/CPanelDialog.h"

class CClassroomDialog : public CPanelDialog {
public:
    static constexpr int kMaxNameLength = 200;
    static constexpr int kPanelWidth = 370;
    static constexpr int kPanelTop = 80;
    static constexpr int kMinClientHeight = 570;

    CClassroomDialog();
    ~CClassroomDialog() override;

    bool SetDataToDialog(const std::shared_ptr<CPanelDialogData>& data) override;
    std::shared_ptr<CPanelDialogData> GetDataFromDialog() override;
    bool ValidateDialogData() override;
    void SetDpiAwareFonts() override;

    // Right-aligned in the parent, S(80) below its top, S(370) wide, down to its bottom.
    void UpdatePosition();
    // The DPI the panel is sized for, as WM_APP+35 last told it.
    float GetPanelDpi() const { return GetDpi(); }

    QLineEdit& NameEdit() { return m_editName; }
    QPlainTextEdit& DescriptionEdit() { return m_editDescription; }
    QCheckBox& DefaultCheck() { return m_checkDefault; }
    QCheckBox& OpenEnrollmentCheck() { return m_checkOpenEnrollment; }
    CHoverButton& OkButton() { return m_btnOK; }
    CHoverButton& CancelButton() { return m_btnCancel; }

protected:
    void CreateControls() override;
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool _ValidateClassroomName(ITeacherClassroomManager& manager);
    bool _ConfirmDefaultChange(ITeacherClassroomManager& manager);
    void LayoutControls();

    std::wstring m_strClassroomId;
    bool m_bNewClassroom = true;
    QLabel m_staticName;
    QLineEdit m_editName;
    QLabel m_staticDescription;
    QPlainTextEdit m_editDescription;
    QCheckBox m_checkDefault;
    QCheckBox m_checkOpenEnrollment;
};
