/*
 * Builds a whole About page from one Setup record, so that a derived class supplies only ids,
 * texts and a document. CreateControls attaches the controls and wires the two buttons, and
 * OnInitDialog loads the document and sets the colours. Fonts and positions come from ApplyDpi
 * alone, which runs at the end of OnInitDialog and again on each DPI message.
 */
#include "teacher/ui/CDocumentPageDlg.h"

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Resources.h"
#include "teacher/ui/Resource.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/UiText.h"
#include "uikit/mfcext/OrvelAppMessages.h"

using namespace orvel::teacher;
using orvel::ui::ColorFromRef;
using orvel::ui::ToQColor;

// The record is copied, so the caller's may be a temporary. Its className is a plain pointer,
// though, and must outlive the page, as a string literal does.
CDocumentPageDlg::CDocumentPageDlg(const Setup& setup, float dpi, QWidget* parent)
    : CBasePageDlg(setup.id, parent), m_setup(setup), m_fDpi(dpi)
{
}

CDocumentPageDlg::~CDocumentPageDlg() = default;

void CDocumentPageDlg::CreateControls()
{
    // The controls are members and Qt children at once. They are destroyed before the QWidget base
    // and leave its child list then, so Qt does not delete them a second time.
    const std::pair<QWidget*, int> controls[] = {{&m_staticTitle, res::IDC_STATIC_PAGE_TITLE},
                                                 {&m_richEdit, m_setup.richEditId},
                                                 {&m_btnLink, m_setup.linkButtonId},
                                                 {&m_btnBack, res::IDC_BUTTON_BACK}};
    for (const auto& [control, id] : controls) {
        control->setParent(this);
        orvel::ui::SetControlId(control, id);
    }
    m_staticTitle.setText(LoadText(m_setup.titleText));
    m_btnLink.setText(LoadText(m_setup.linkText));
    m_btnBack.setText(LoadText(m_setup.backText));
    // The destination is read from m_setup at the click. The page is also the context object, so
    // the connection ends with it.
    QObject::connect(&m_btnLink, &QPushButton::clicked, this, [this] { NavigateTo(m_setup.linkDestination); });
    QObject::connect(&m_btnBack, &QPushButton::clicked, this, [this] { NavigateTo(DialogPageAbout); });
}

bool CDocumentPageDlg::OnInitDialog()
{
    try {
        CBasePageDlg::OnInitDialog();
        SetupRichEdit();

        // Kept in a variable because the link button is painted with the same colour further down.
        const auto back = BrandedColor(L"PopupDialogBack", ColorFromRef(0xFFFFFF));
        QPalette colors = palette();
        colors.setColor(QPalette::Window, ToQColor(back));
        colors.setColor(QPalette::WindowText, ToQColor(ColorFromRef(0x444444)));
        setPalette(colors);
        setAutoFillBackground(true);

        // The link button reads as a link on the page's own background.
        const auto linkText = BrandedColor(L"LinkButtonText", ColorFromRef(0x3FA984));
        m_btnLink.SetColors(back, back, linkText);
        // Hover and pushed repeat the normal colours, so the button keeps looking like text under
        // the mouse; only the focus colours differ.
        m_btnLink.SetColorsHover(back, back, linkText);
        m_btnLink.SetColorsPushed(back, back, linkText);
        const auto linkFocus = BrandedColor(L"LinkButtonFocus", ColorFromRef(0xB4B4B4));
        m_btnLink.SetColorsFocus(linkFocus, linkFocus, linkFocus);

        const auto backText = ColorFromRef(0x181818);
        m_btnBack.SetColors(ColorFromRef(0xB3B3B3), ColorFromRef(0xB3B3B3), backText);
        m_btnBack.SetColorsHover(ColorFromRef(0xC0C0C0), ColorFromRef(0xC0C0C0), backText);
        m_btnBack.SetColorsPushed(ColorFromRef(0x989898), ColorFromRef(0x989898), backText);
        const auto white = ColorFromRef(0xFFFFFF);
        m_btnBack.SetColorsFocus(white, white, white);

        ApplyDpi();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void CDocumentPageDlg::SetupRichEdit()
{
    const std::string name = m_setup.className;
    QPalette colors = m_richEdit.palette();
    colors.setColor(QPalette::Base, ToQColor(ColorFromRef(0xE6E6E6)));
    m_richEdit.setPalette(colors);
    // A failed step is logged and the next one still runs, so the page opens even without links,
    // wrapping or its text. Only the missing document counts as an error.
    if (!m_richEdit.SetOpenURL())
        orvel::log::Write(orvel::log::Warning, name + "::SetupRichEdit - failed to set eula rich edit to open URLs");
    if (!m_richEdit.SetWrapToWindow(true))
        orvel::log::Write(orvel::log::Warning, name + "::SetupRichEdit - failed to wrap to window");
    // The document of the language module in use, not the program's own.
    if (!m_richEdit.SetSourceResource(m_setup.documentId, L"Rtf", orvel::ui::GetResourceHandle()))
        orvel::log::Write(orvel::log::Error,
                          name + "::SetupRichEdit - failed to set eula rtf as source for rich edit control");
}

// Works from the unscaled numbers each time and not from the present geometry, so repeated DPI
// changes do not pile up rounding.
void CDocumentPageDlg::ApplyDpi()
{
    const QFont base = font();
    m_btnLink.setFont(MakeDialogFont(base, L"Segoe UI Semibold", 12, m_fDpi));
    m_btnBack.setFont(MakeDialogFont(base, L"Segoe UI Semibold", 13, m_fDpi));
    m_staticTitle.setFont(MakeDialogFont(base, L"Segoe UI Semibold", 16, m_fDpi));
    m_richEdit.setFont(MakeDialogFont(base, L"Segoe UI", 12, m_fDpi));

    // Title, text and back button share the right edge 450, as 30 + 420 and 350 + 100. The text
    // ends at 58 + 306 = 364, which leaves 16 above the buttons at 380.
    auto S = [this](int v) { return orvel::ui::Scale(v, m_fDpi); };
    m_staticTitle.setGeometry(S(30), S(20), S(420), S(30));
    m_richEdit.setGeometry(S(30), S(58), S(420), S(306));
    m_btnLink.setGeometry(S(30), S(380), S(170), S(34));
    m_btnBack.setGeometry(S(350), S(380), S(100), S(34));
}

std::intptr_t CDocumentPageDlg::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    try {
        if (message == WM_ORVEL_DPI_CHANGED) {
            // The new DPI sits in the high word of wParam. It must be stored before ApplyDpi,
            // which reads the member.
            m_fDpi = float(orvel::ui::HighWord(wParam));
            ApplyDpi();
            return 0;
        }
        return CBasePageDlg::OnMessage(message, wParam, lParam);
    }
    ORVEL_CATCH_ALL(0)
}
