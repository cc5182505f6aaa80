/*
 * Lets the teacher enter or change a classroom's name, description and default mark in a panel at
 * the right edge of its parent. SetDataToDialog fills the controls and keeps the id and the
 * new-classroom flag, which have no control; GetDataFromDialog joins them with the edited values
 * in a new data object. ValidateDialogData checks the name and then asks before another classroom
 * loses its place as the default. Nothing is saved here.
 */
#include "teacher/ui/CClassroomDialog.h"

#include <QtWidgets/QApplication>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Resources.h"
#include "teacher/bridge/ClassroomIds.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/ui/CClassroomDialogData.h"
#include "teacher/ui/Resource.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/TeacherUiResources.h"
#include "teacher/ui/UiText.h"

using namespace orvel::teacher;
using orvel::ui::FromQString;
using orvel::ui::ToQString;

CClassroomDialog::CClassroomDialog()
{
    EnsureTeacherUiResources();
}

CClassroomDialog::~CClassroomDialog() = default;

void CClassroomDialog::CreateControls()
{
    // In tab order: the name first, so that showing the panel focuses it.
    m_staticName.setParent(this);
    m_editName.setParent(this);
    m_staticDescription.setParent(this);
    m_editDescription.setParent(this);
    m_checkDefault.setParent(this);
    m_checkOpenEnrollment.setParent(this);
    orvel::ui::SetControlId(&m_staticName, res::IDC_STATIC_NAME);
    orvel::ui::SetControlId(&m_editName, res::IDC_EDIT_CLASSROOM_NAME);
    orvel::ui::SetControlId(&m_staticDescription, res::IDC_STATIC_DESCRIPTION);
    orvel::ui::SetControlId(&m_editDescription, res::IDC_EDIT_CLASSROOM_DESCRIPTION);
    orvel::ui::SetControlId(&m_checkDefault, res::IDC_CHECK_DEFAULT_CLASSROOM);
    orvel::ui::SetControlId(&m_checkOpenEnrollment, res::IDC_CHECK_OPEN_ENROLLMENT);
    m_staticName.setText(LoadText(res::IDS_PANEL_NAME_LABEL));
    m_staticDescription.setText(LoadText(res::IDS_PANEL_DESCRIPTION_LABEL));
    m_checkDefault.setText(LoadText(res::IDS_PANEL_DEFAULT_CHECK));
    m_checkOpenEnrollment.setText(LoadText(res::IDS_PANEL_OPEN_ENROLLMENT_CHECK));
    m_btnOK.setText(LoadText(res::IDS_PANEL_SAVE));
    m_btnCancel.setText(LoadText(res::IDS_PANEL_CANCEL));
    // The Tab key moves on to the next control instead of putting a tab into the description.
    m_editDescription.setTabChangesFocus(true);
}

bool CClassroomDialog::OnInitDialog()
{
    try {
        CPanelDialog::OnInitDialog();
        // The limit holds for typing and for text set by code: Qt cuts a longer name that
        // SetDataToDialog puts in.
        m_editName.setMaxLength(kMaxNameLength);
        SetMinClientRect(QRect(0, 0, kPanelWidth, kMinClientHeight));
        // The box is out of the teacher's reach but still carries its value: SetDataToDialog sets
        // it and GetDataFromDialog reads it back, so editing a classroom keeps its enrolment
        // setting.
        m_checkOpenEnrollment.setEnabled(false);
        m_checkOpenEnrollment.hide();
        SetDpiAwareFonts();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void CClassroomDialog::SetDpiAwareFonts()
{
    // The base goes first with the fonts; the places are then worked out again, because they scale
    // with the same DPI.
    CPanelDialog::SetDpiAwareFonts();
    LayoutControls();
}

void CClassroomDialog::resizeEvent(QResizeEvent* event)
{
    CPanelDialog::resizeEvent(event);
    LayoutControls();
}

// The template's places in logical pixels, the buttons at the panel's bottom right.
void CClassroomDialog::LayoutControls()
{
    const float dpi = GetDpi();
    auto S = [dpi](int v) { return orvel::ui::Scale(v, dpi); };
    const int w = width();
    const int h = height();
    // The width left between two margins of 20. A panel narrower than both, say 30 wide before
    // scaling, would give -10, so the value stops at 0.
    const int inner = std::max(0, w - 2 * S(20));
    m_staticName.setGeometry(S(20), S(20), inner, S(22));
    m_editName.setGeometry(S(20), S(46), inner, S(30));
    m_staticDescription.setGeometry(S(20), S(92), inner, S(22));
    m_editDescription.setGeometry(S(20), S(118), inner, S(120));
    m_checkDefault.setGeometry(S(20), S(256), inner, S(26));
    m_checkOpenEnrollment.setGeometry(S(20), S(290), inner, S(26));
    // The style draws its box at one size; it follows the DPI like the text.
    const QString indicator = QString("QCheckBox::indicator { width: %1px; height: %1px; }").arg(S(14));
    m_checkDefault.setStyleSheet(indicator);
    m_checkOpenEnrollment.setStyleSheet(indicator);
    // The buttons stand 20 above the bottom edge but not higher than 330, which keeps them below
    // the last check box, ending at 290 + 26 = 316. Before scaling, a height of 600 gives 546, and
    // a height of 300 gives 330 instead of 246.
    const int buttonTop = std::max(S(330), h - S(20) - S(34));
    m_btnCancel.setGeometry(w - S(20) - S(110), buttonTop, S(110), S(34));
    // Counted from the right: margin, Cancel, a gap of 10, then this button. A width of 400 before
    // scaling puts Cancel at 270 and this one at 150.
    m_btnOK.setGeometry(w - S(20) - S(110) - S(10) - S(110), buttonTop, S(110), S(34));
}

void CClassroomDialog::UpdatePosition()
{
    auto* parent = parentWidget();
    if (!parent)
        return;
    const float dpi = GetDpi();
    const int width = orvel::ui::Scale(kPanelWidth, dpi);
    const QRect client = parent->rect();
    const int top = client.top() + orvel::ui::Scale(kPanelTop, dpi);
    // QRect's right() and bottom() are the last pixels inside, so + 1 gives the true edges: a
    // panel 300 wide in a parent 1000 wide starts at 700. A parent that ends above the panel's top
    // gives a height of 0.
    setGeometry(client.right() + 1 - width, top, width, std::max(0, client.bottom() + 1 - top));
}

bool CClassroomDialog::SetDataToDialog(const std::shared_ptr<CPanelDialogData>& data)
{
    try {
        // Null or data of another panel kind fails the cast, and the controls and members are left
        // as they were.
        const auto classroom = std::dynamic_pointer_cast<CClassroomDialogData>(data);
        if (!classroom) {
            orvel::log::Write(orvel::log::Error, "CClassroomDialog::SetDataToDialog - invalid spData");
            return false;
        }
        m_bNewClassroom = classroom->IsNewData();
        m_strClassroomId = classroom->GetId();
        m_editName.setText(ToQString(classroom->GetName()));
        m_editDescription.setPlainText(ToQString(classroom->GetDescription()));
        m_checkDefault.setChecked(classroom->m_bDefault);
        m_checkOpenEnrollment.setChecked(classroom->m_bOpenEnrollment);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

std::shared_ptr<CPanelDialogData> CClassroomDialog::GetDataFromDialog()
{
    try {
        // The name is taken as it stands in the edit. The trimming happens in ValidateDialogData,
        // so that has to run before this call for the trimmed name to be returned.
        return std::make_shared<CClassroomDialogData>(m_bNewClassroom, m_strClassroomId, FromQString(m_editName.text()),
                                                      FromQString(m_editDescription.toPlainText()),
                                                      m_checkOpenEnrollment.isChecked(), m_checkDefault.isChecked());
    }
    ORVEL_CATCH_ALL(nullptr)
}

bool CClassroomDialog::ValidateDialogData()
{
    try {
        const auto manager = GetTeacherClassroomManager();
        if (!manager) {
            orvel::log::Write(orvel::log::Error, "CClassroomDialog::ValidateDialogData - invalid spClassroomManager");
            return false;
        }
        // The name comes first, so that the teacher is not asked about the default while the name
        // is still refused.
        if (!_ValidateClassroomName(*manager))
            return false;
        return _ConfirmDefaultChange(*manager);
    }
    ORVEL_CATCH_ALL(false)
}

bool CClassroomDialog::_ValidateClassroomName(ITeacherClassroomManager& manager)
{
    // The saved name is the trimmed one: it goes back into the edit.
    const QString name = m_editName.text().trimmed();
    m_editName.setText(name);
    if (name.isEmpty()) {
        HandleInvalidText(m_editName, res::IDS_CLASSROOM_NAME_EMPTY);
        return false;
    }
    std::vector<std::shared_ptr<IOrvelEntityClassroom>> classrooms;
    // Without the list a clash cannot be ruled out, so the name is not accepted.
    if (!manager.GetClassrooms(classrooms)) {
        orvel::log::Write(orvel::log::Error,
                          "CClassroomDialog::_ValidateClassroomName - Could not get classrooms list");
        return false;
    }
    // Names are compared without regard to case, and the id decides whether a match matters.
    // Changing "Math" to "math" in the same classroom passes, while a second classroom called
    // "MATH" is refused.
    for (const auto& classroom : classrooms) {
        if (!classroom)
            continue;
        // The classroom being edited keeps its own name; a new one (no id) clashes with any.
        if (name.compare(ToQString(classroom->GetName()), Qt::CaseInsensitive) == 0 &&
            !SameClassroomId(StringToCString(classroom->GetId()), m_strClassroomId)) {
            HandleInvalidText(m_editName, res::IDS_CLASSROOM_NAME_EXISTS);
            return false;
        }
    }
    return true;
}

bool CClassroomDialog::_ConfirmDefaultChange(ITeacherClassroomManager& manager)
{
    // Only a ticked box can displace another default, so clearing it needs no question.
    if (!m_checkDefault.isChecked())
        return true;
    std::wstring defaultId;
    // There is nobody to displace when no default is known or this classroom already is the
    // default.
    if (!manager.GetDefaultClassroomId(defaultId) || defaultId.empty() || SameClassroomId(defaultId, m_strClassroomId))
        return true;
    std::wstring name, description;
    bool openEnrollment = false;
    bool isDefault = false;
    // The question names the present default. When its details cannot be read or its name is
    // empty, the change passes without a question.
    if (!manager.GetClassroomInfo(defaultId, name, description, openEnrollment, isDefault) || name.empty())
        return true;

    orvel::ui::MessageBoxRequest request;
    request.owner = GetWindowId();
    request.text = FormatInserts(orvel::ui::LoadResString(res::IDS_CLASSROOM_CHANGE_DEFAULT), {name});
    request.caption = FromQString(QApplication::applicationDisplayName());
    request.flags = orvel::ui::kMbYesNo | orvel::ui::kMbIconQuestion;
    // Any answer but Yes refuses the data and leads the teacher back to the check box that raised
    // the question. The window is activated first because Qt gives keyboard focus only within the
    // active window.
    if (orvel::ui::ShowMessageBox(request) == orvel::ui::kIdYes)
        return true;
    activateWindow();
    m_checkDefault.setFocus();
    return false;
}
