/*
 * Shows the class code in a label whose font grows and shrinks with the window, above a close
 * button held at the lower right. OnInitDialog records the label's size at the template size as
 * the reference; later resizes lay out the controls and then scale the font by how far the label
 * has moved from that reference. A DPI change replaces the reference before fitting again. Closing
 * merely hides the window, and an event filter on the dialog and its controls provides the copy
 * keys.
 */
#include "teacher/ui/CShowClassCodeDlg.h"

#include <cmath>

#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Clipboard.h"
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

// The template's client size in logical pixels; the code fills it but for
// the margins and the button row.
constexpr int kClientWidth = 480;
constexpr int kClientHeight = 380;
constexpr int kMargin = 20;
constexpr int kButtonWidth = 120;
constexpr int kButtonHeight = 34;

// Three margins come off the height: above the code, between code and button row, and below the
// row. A 480 x 380 client at 96 DPI gives 440 x 286, ending at 306, and the button starts at 326.
// The lower bound of 1 keeps the rectangle from becoming empty in a tiny window.
QRect CodeRect(const QSize& client, float dpi)
{
    auto S = [dpi](int v) { return orvel::ui::Scale(v, dpi); };
    return QRect(S(kMargin), S(kMargin), std::max(1, client.width() - 2 * S(kMargin)),
                 std::max(1, client.height() - 3 * S(kMargin) - S(kButtonHeight)));
}

}  // namespace

CShowClassCodeDlg::CShowClassCodeDlg(QWidget* owner)
    : orvel::ui::Dialog(owner), m_fDpi(orvel::ui::GetWindowMonitorDpi(owner ? owner : this))
{
    EnsureTeacherUiResources();
}

CShowClassCodeDlg::~CShowClassCodeDlg() = default;

bool CShowClassCodeDlg::CreateModeless()
{
    QWidget* owner = parentWidget();
    if (!Create(owner))
        return false;
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    hide();
    return true;
}

void CShowClassCodeDlg::CreateControls()
{
    m_staticCode.setParent(this);
    m_btnClose.setParent(this);
    orvel::ui::SetControlId(&m_staticCode, res::IDC_STATIC_CLASS_CODE);
    orvel::ui::SetControlId(&m_btnClose, res::IDC_BUTTON_CLOSE_CLASS_CODE);
    setWindowTitle(LoadText(res::IDS_CLASS_CODE_TITLE));
    m_staticCode.setAlignment(Qt::AlignCenter);
    m_btnClose.setText(LoadText(res::IDS_CLASS_CODE_CLOSE));
    QObject::connect(&m_btnClose, &QPushButton::clicked, this, [this] { hide(); });
}

bool CShowClassCodeDlg::OnInitDialog()
{
    try {
        Dialog::OnInitDialog();
        resize(orvel::ui::Scale(kClientWidth, m_fDpi), orvel::ui::Scale(kClientHeight, m_fDpi));
        // Called directly because Qt delays the resize event of a window that is not visible; the
        // two sizes recorded next would otherwise be those of a label not yet laid out.
        LayoutControls();
        m_nCodeWidth = m_staticCode.width();
        m_nCodeHeight = m_staticCode.height();

        // The button does not change when hovered.
        const auto backNormal = BrandedColor(L"ButtonBackNormal", ColorFromRef(0x3FA984));
        const auto backPushed = BrandedColor(L"ButtonBackPushed", ColorFromRef(0x358E70));
        const auto text = BrandedColor(L"ButtonTextLight", ColorFromRef(0xE6E6E6));
        const auto focus = ColorFromRef(0xFFFFFF);
        m_btnClose.SetColors(backNormal, backNormal, text);
        m_btnClose.SetColorsHover(backNormal, backNormal, text);
        m_btnClose.SetColorsPushed(backPushed, backPushed, text);
        m_btnClose.SetColorsFocus(focus, focus, focus);

        m_fontButton = MakeDialogFont(font(), L"Segoe UI Regular", kButtonFontPixels, m_fDpi);
        m_btnClose.setFont(m_fontButton);
        m_fontCode = MakeDialogFont(font(), L"Segoe UI Semibold", kCodeFontPixels, m_fDpi);
        m_staticCode.setFont(m_fontCode);
        setMinimumSize(orvel::ui::Scale(kMinWidth, m_fDpi), orvel::ui::Scale(kMinHeight, m_fDpi));

        // Ctrl+C reaches the window whichever control has the focus.
        installEventFilter(this);
        m_staticCode.installEventFilter(this);
        m_btnClose.installEventFilter(this);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

void CShowClassCodeDlg::LayoutControls()
{
    auto S = [this](int v) { return orvel::ui::Scale(v, m_fDpi); };
    m_staticCode.setGeometry(CodeRect(size(), m_fDpi));
    m_btnClose.setGeometry(width() - S(kMargin) - S(kButtonWidth), height() - S(kMargin) - S(kButtonHeight),
                           S(kButtonWidth), S(kButtonHeight));
}

// The controls are laid out first because the fitting reads the label's new size. Until
// OnInitDialog has recorded a reference width there is nothing to scale against, so the font is
// left alone.
void CShowClassCodeDlg::resizeEvent(QResizeEvent* event)
{
    Dialog::resizeEvent(event);
    LayoutControls();
    if (m_nCodeWidth > 0)
        FitClassCodeFont();
}

void CShowClassCodeDlg::FitClassCodeFont()
{
    try {
        // Both reference sizes are divisors below, so fitting waits until they are positive.
        if (m_nCodeWidth <= 0 || m_nCodeHeight <= 0)
            return;
        const int width = m_staticCode.width();
        const int height = m_staticCode.height();
        // The side that grew less decides.
        const float factor = (height - m_nCodeHeight < width - m_nCodeWidth) ? float(height) / float(m_nCodeHeight)
                                                                             : float(width) / float(m_nCodeWidth);
        // The value is negative in the manner of Windows font heights and is turned positive for
        // Qt below. The factor 0.95 leaves some room around the text. DPI enters once, here,
        // because ApplyDpi rescales the reference and so keeps the ratio free of it.
        const double scaled = double(factor) * -double(kCodeFontPixels) * 0.95 * double(m_fDpi) / 96.0;
        const int fontHeight = int(scaled);  // truncated towards zero
        QFont font = m_fontCode;
        // Truncation turns -95.7 into -95, so the size is 95 pixels and rounds down, not up. Qt
        // does not accept a pixel size of zero or less, hence the minimum of 1.
        font.setPixelSize(std::max(1, -fontHeight));
        m_fontCode = font;
        m_staticCode.setFont(m_fontCode);
    }
    ORVEL_CATCH_ALL()
}

// The font stays as it is, since its size follows the label's size and not the length of the text.
void CShowClassCodeDlg::SetCodeText(const std::wstring& code)
{
    m_staticCode.setText(orvel::ui::ToQString(code));
}

// Moves everything derived from the DPI to the new value. The reference comes first, because
// raising the minimum size can itself resize the window and so run the fitting. The code font is
// not rebuilt here; FitClassCodeFont gives it its new size at the end.
void CShowClassCodeDlg::ApplyDpi()
{
    // The recorded size is the code's room at the template size, at this DPI.
    const QRect code =
        CodeRect(QSize(orvel::ui::Scale(kClientWidth, m_fDpi), orvel::ui::Scale(kClientHeight, m_fDpi)), m_fDpi);
    m_nCodeWidth = code.width();
    m_nCodeHeight = code.height();
    m_fontButton = MakeDialogFont(m_fontButton, L"Segoe UI Regular", kButtonFontPixels, m_fDpi);
    m_btnClose.setFont(m_fontButton);
    setMinimumSize(orvel::ui::Scale(kMinWidth, m_fDpi), orvel::ui::Scale(kMinHeight, m_fDpi));
    LayoutControls();
    FitClassCodeFont();
}

std::intptr_t CShowClassCodeDlg::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    try {
        if (message == WM_ORVEL_DPI_CHANGED) {
            // Stored before ApplyDpi, which takes the DPI from the member.
            m_fDpi = float(orvel::ui::HighWord(wParam));
            ApplyDpi();
            return 0;
        }
        return Dialog::OnMessage(message, wParam, lParam);
    }
    ORVEL_CATCH_ALL(0)
}

// Ignoring the event stops Qt from carrying out the close, so the same window, with its code and
// size, can be shown again. The close button hides it too.
void CShowClassCodeDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

bool CShowClassCodeDlg::eventFilter(QObject* watched, QEvent* event)
{
    // A handled key ends here and does not reach the control; other events and unhandled keys go
    // on to the base class.
    if (event->type() == QEvent::KeyPress && PreTranslateKey(static_cast<QKeyEvent&>(*event)))
        return true;
    return Dialog::eventFilter(watched, event);
}

// Ctrl+C and Ctrl+Insert copy the code as Unicode text; when the clipboard
// cannot be had, the key goes on as any other.
bool CShowClassCodeDlg::PreTranslateKey(QKeyEvent& key)
{
    try {
        // Control is tested as one bit among the modifiers, so Ctrl+Shift+C copies as well.
        if (!(key.modifiers() & Qt::ControlModifier) || (key.key() != Qt::Key_C && key.key() != Qt::Key_Insert))
            return false;
        return orvel::ui::SetClipboardText(orvel::ui::FromQString(m_staticCode.text()));
    }
    ORVEL_CATCH_ALL(false)
}
