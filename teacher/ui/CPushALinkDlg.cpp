/*
 * Lays out a fixed-size window with one edit and two buttons, and passes the typed text to the
 * classroom manager. Send and OnOK meet in OnBnClickedSend, which reads the edit before the base
 * class ends the dialog, since hiding the window empties it. Sizes and fonts derive from m_fDpi,
 * which is taken from the monitor at construction and replaced when a DPI message arrives. An
 * event filter on the edit switches its cue with the focus.
 */
#include "teacher/ui/CPushALinkDlg.h"

#include <QtGui/QFocusEvent>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Screens.h"
#include "teacher/ui/Resource.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/TeacherUiResources.h"
#include "teacher/ui/UiText.h"
#include "uikit/mfcext/OrvelAppMessages.h"

using namespace orvel::teacher;
using orvel::ui::ColorFromRef;

namespace {

constexpr int kClientWidth = 420;
constexpr int kClientHeight = 150;

}  // namespace

// Without an owner the DPI is taken from the dialog itself. The resources are ensured here, ahead
// of CreateControls, which loads the texts.
CPushALinkDlg::CPushALinkDlg(QWidget* owner)
    : orvel::ui::Dialog(owner), m_fDpi(orvel::ui::GetWindowMonitorDpi(owner ? owner : this))
{
    EnsureTeacherUiResources();
}

CPushALinkDlg::~CPushALinkDlg() = default;

bool CPushALinkDlg::CreateModeless()
{
    QWidget* owner = parentWidget();
    if (!Create(owner))
        return false;
    // Set after Create has succeeded. Changing window flags makes Qt hide the widget and may
    // recreate its native window; the explicit hide() then settles that it stays hidden until it
    // is shown on purpose.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    hide();
    return true;
}

void CPushALinkDlg::CreateControls()
{
    const std::pair<QWidget*, int> controls[] = {{&m_staticLabel, -1},
                                                 {&m_editLink, res::IDC_EDIT_LINK},
                                                 {&m_btnSend, res::IDC_BUTTON_SEND_LINK},
                                                 {&m_btnCancel, orvel::ui::kIdCancel}};
    for (const auto& [control, id] : controls) {
        // The controls are members, so the parent does not own them in the usual Qt way: they are
        // destroyed before the base class and detach themselves then, so Qt does not delete them a
        // second time.
        control->setParent(this);
        orvel::ui::SetControlId(control, id);
    }
    setWindowTitle(LoadText(res::IDS_PUSH_LINK_TITLE));
    m_staticLabel.setText(LoadText(res::IDS_PUSH_LINK_LABEL));
    m_btnSend.setText(LoadText(res::IDS_PUSH_LINK_SEND));
    m_btnCancel.setText(LoadText(res::IDS_PUSH_LINK_CANCEL));
    m_btnSend.setDefault(true);
    QObject::connect(&m_btnSend, &QPushButton::clicked, this, [this] { OnBnClickedSend(); });
    QObject::connect(&m_btnCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

bool CPushALinkDlg::OnInitDialog()
{
    try {
        Dialog::OnInitDialog();
        const auto backNormal = BrandedColor(L"ButtonBackNormal", ColorFromRef(0x3FA984));
        const auto backHover = BrandedColor(L"ButtonBackHover", ColorFromRef(0x49BC94));
        const auto backPushed = BrandedColor(L"ButtonBackPushed", ColorFromRef(0x358E70));
        const auto text = BrandedColor(L"ButtonTextLight", ColorFromRef(0xE6E6E6));
        // The focus colour and the label's text colour are fixed, while the button fills and texts
        // are looked up as branded colours.
        const auto focus = ColorFromRef(0xFFFFFF);
        for (CHoverButton* button : {&m_btnSend, &m_btnCancel}) {
            button->SetColors(backNormal, backNormal, text);
            button->SetColorsHover(backHover, backHover, text);
            button->SetColorsPushed(backPushed, backPushed, text);
            button->SetColorsFocus(focus, focus, focus);
        }
        QPalette colors = m_staticLabel.palette();
        colors.setColor(QPalette::WindowText, orvel::ui::ToQColor(ColorFromRef(0x444444)));
        m_staticLabel.setPalette(colors);

        // The cue shows while the edit is empty and has no focus.
        m_strCue = LoadText(res::IDS_PUSH_LINK_CUE);
        m_editLink.setPlaceholderText(m_strCue);
        // Without the filter Qt would go on showing the placeholder in an empty edit that has the
        // focus.
        m_editLink.installEventFilter(this);
        ApplyDpi();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Recomputes the whole layout from the logical sizes, so repeated DPI changes do not add up
// rounding errors. In logical pixels the buttons span 180 to 280 and 300 to 400 of the 420 wide
// client, which leaves a gap and a right margin of 20 each.
void CPushALinkDlg::ApplyDpi()
{
    auto S = [this](int v) { return orvel::ui::Scale(v, m_fDpi); };
    setFont(MakeDialogFont(font(), L"Segoe UI", 12, m_fDpi));
    const QFont buttonFont = MakeDialogFont(font(), L"Segoe UI", 12, m_fDpi);
    m_btnSend.setFont(buttonFont);
    m_btnCancel.setFont(buttonFont);
    setFixedSize(S(kClientWidth), S(kClientHeight));
    m_staticLabel.setGeometry(S(20), S(16), S(380), S(20));
    m_editLink.setGeometry(S(20), S(40), S(380), S(30));
    m_btnSend.setGeometry(S(180), S(96), S(100), S(34));
    m_btnCancel.setGeometry(S(300), S(96), S(100), S(34));
}

std::intptr_t CPushALinkDlg::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    try {
        if (message == WM_ORVEL_DPI_CHANGED) {
            // The new DPI is in the high word of wParam and must be stored before ApplyDpi, which
            // reads it from the member.
            m_fDpi = float(orvel::ui::HighWord(wParam));
            ApplyDpi();
            return 0;
        }
        return Dialog::OnMessage(message, wParam, lParam);
    }
    ORVEL_CATCH_ALL(0)
}

bool CPushALinkDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_editLink) {
        if (event->type() == QEvent::FocusIn)
            m_editLink.setPlaceholderText(QString());
        else if (event->type() == QEvent::FocusOut)
            m_editLink.setPlaceholderText(m_strCue);
    }
    // The focus events are observed and not consumed; the edit needs them itself for its cursor
    // and selection.
    return Dialog::eventFilter(watched, event);
}

void CPushALinkDlg::EmptyLink()
{
    m_editLink.selectAll();
    m_editLink.del();
}

void CPushALinkDlg::showEvent(QShowEvent* event)
{
    EmptyLink();
    Dialog::showEvent(event);
}

void CPushALinkDlg::hideEvent(QHideEvent* event)
{
    EmptyLink();
    Dialog::hideEvent(event);
}

// Routed through the send step, because the base class version alone would end the dialog without
// sending anything.
void CPushALinkDlg::OnOK()
{
    OnBnClickedSend();
}

void CPushALinkDlg::OnBnClickedSend()
{
    try {
        // Copied out first: once the window hides, hideEvent has emptied the edit.
        m_strUrl = orvel::ui::FromQString(m_editLink.text());
        const auto manager = GetTeacherClassroomManager();
        if (!manager) {
            orvel::log::Write(orvel::log::Error,
                              "CPushALinkDlg::OnBnClickedSend - failed to create teacher classroom manager");
            // Leaves the dialog as it is with the typed text still in it, so the teacher can try
            // again.
            return;
        }
        // Sent exactly as typed, an empty address too.
        manager->PushALink(m_strUrl);
        Dialog::OnOK();
    }
    ORVEL_CATCH_ALL()
}
