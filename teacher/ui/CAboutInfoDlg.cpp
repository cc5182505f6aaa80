/*
 * Fills and lays out the product information page of the About box. CreateControls attaches the
 * controls, and OnInitDialog then sets colours, calls ApplyDpi for fonts, places and logo, and
 * writes the texts with the version and build from the teacher settings. A DPI message runs
 * ApplyDpi again with the new value, while a plain resize only moves the logo.
 */
#include "teacher/ui/CAboutInfoDlg.h"

#include <QtGui/QPixmap>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Resources.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/ui/Resource.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/UiText.h"
#include "uikit/mfcext/COrvelWinApp.h"
#include "uikit/mfcext/OrvelAppMessages.h"

using namespace orvel::teacher;
using orvel::ui::ColorFromRef;
using orvel::ui::ToQString;

namespace {

// The logo's top, in pixels at every DPI.
constexpr int kLogoTop = 40;

// The logo has a fixed size for each DPI band instead of a scaled one, so above 144 DPI it stays
// at 256 by 198 pixels. The return after the switch covers a value outside the enumeration with
// the 96 DPI size.
QSize LogoSize(float dpi)
{
    switch (orvel::ui::BandOf(dpi)) {
    case orvel::ui::DpiBand::Dpi96: return {142, 102};
    case orvel::ui::DpiBand::Dpi120: return {178, 124};
    case orvel::ui::DpiBand::Dpi144: return {213, 149};
    case orvel::ui::DpiBand::DpiAbove144: return {256, 198};
    }
    return {142, 102};
}

}  // namespace

CAboutInfoDlg::CAboutInfoDlg(float dpi, QWidget* parent) : CBasePageDlg(DialogPageAbout, parent), m_fDpi(dpi) {}

CAboutInfoDlg::~CAboutInfoDlg() = default;

void CAboutInfoDlg::CreateControls()
{
    const std::pair<QWidget*, int> controls[] = {
        {&m_staticProduct, res::IDC_STATIC_PRODUCT}, {&m_staticBuild, res::IDC_STATIC_BUILD},
        {&m_staticInfo, res::IDC_STATIC_INFO},       {&m_staticCopyright, res::IDC_STATIC_COPYRIGHT},
        {&m_staticLogo, res::IDC_STATIC_LOGO},       {&m_btnEula, res::IDC_BUTTON_EULA}};
    for (const auto& [control, id] : controls) {
        control->setParent(this);
        orvel::ui::SetControlId(control, id);
    }
    // A first text only: SetupVersionAndBuildControls replaces it with name and version, and it
    // remains when the settings are not available.
    m_staticProduct.setText(LoadText(res::IDS_INFO_PRODUCT));
    for (QLabel* label : {&m_staticProduct, &m_staticBuild, &m_staticInfo})
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_staticInfo.setWordWrap(true);
    m_staticCopyright.setWordWrap(true);
    m_staticCopyright.setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_btnEula.setText(LoadText(res::IDS_INFO_EULA_BUTTON));
    // With the page as context object, Qt drops the connection when the page goes.
    QObject::connect(&m_btnEula, &QPushButton::clicked, this, [this] { NavigateTo(DialogPageAgreement); });
}

bool CAboutInfoDlg::OnInitDialog()
{
    try {
        CBasePageDlg::OnInitDialog();
        QPalette colors = palette();
        colors.setColor(QPalette::Window, orvel::ui::ToQColor(ColorFromRef(0xFFFFFF)));
        // The statics' text colour.
        colors.setColor(QPalette::WindowText, orvel::ui::ToQColor(ColorFromRef(0x444444)));
        setPalette(colors);
        setAutoFillBackground(true);

        const auto backNormal = BrandedColor(L"ButtonBackNormal", ColorFromRef(0x3FA984));
        const auto backHover = BrandedColor(L"ButtonBackHover", ColorFromRef(0x49BC94));
        const auto backPushed = BrandedColor(L"ButtonBackPushed", ColorFromRef(0x358E70));
        const auto text = BrandedColor(L"ButtonTextLight", ColorFromRef(0xE6E6E6));
        // The normal, hover and pushed states differ in their back colour only; the text colour is
        // the same in all three.
        m_btnEula.SetColors(backNormal, backNormal, text);
        m_btnEula.SetColorsHover(backHover, backHover, text);
        m_btnEula.SetColorsPushed(backPushed, backPushed, text);
        const auto focus = ColorFromRef(0xFFFFFF);
        m_btnEula.SetColorsFocus(focus, focus, focus);

        ApplyDpi();
        // This has no result to check: without settings the page still opens, with the first
        // product text and an empty build line.
        SetupVersionAndBuildControls();

        const std::wstring product = LoadBrandedString(res::IDS_PRODUCT_NAME);
        m_staticInfo.setText(ToQString(FormatInserts(orvel::ui::LoadResString(res::IDS_ABOUT_INFO), {product})));
        const std::wstring sign = orvel::ui::LoadResString(res::IDS_COPYRIGHT_SIGN);
        m_staticCopyright.setText(
            ToQString(FormatInserts(orvel::ui::LoadResString(res::IDS_ABOUT_COPYRIGHT),
                                    {sign, orvel::ui::LoadResString(res::IDS_COPYRIGHT_YEARS), sign,
                                     orvel::ui::LoadResString(res::IDS_COPYRIGHT_HOLDERS)})));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Fonts, places and the logo of the size for the DPI band.
void CAboutInfoDlg::ApplyDpi()
{
    const QFont base = font();
    m_staticProduct.setFont(MakeDialogFont(base, L"Segoe UI Semibold", 12, m_fDpi));
    for (QLabel* label : {&m_staticBuild, &m_staticInfo, &m_staticCopyright})
        label->setFont(MakeDialogFont(base, L"Segoe UI", 12, m_fDpi));
    m_btnEula.setFont(MakeDialogFont(base, L"Segoe UI", 13, m_fDpi));

    // The places are logical pixels for a page 480 wide. The texts run from 30 to 450, which
    // leaves 30 on each side, and the button ends at the same right edge, 320 + 130 = 450.
    auto S = [this](int v) { return orvel::ui::Scale(v, m_fDpi); };
    m_staticProduct.setGeometry(S(30), S(160), S(420), S(26));
    m_staticBuild.setGeometry(S(30), S(188), S(420), S(22));
    m_staticInfo.setGeometry(S(30), S(226), S(420), S(44));
    m_staticCopyright.setGeometry(S(30), S(350), S(270), S(62));
    // The button keeps its left edge and size; its bottom is level with the copyright line's.
    const QRect copyright = m_staticCopyright.geometry();
    m_btnEula.setGeometry(S(320), copyright.bottom() + 1 - S(34), S(130), S(34));

    const QSize logo = LogoSize(m_fDpi);
    QPixmap picture;
    // Without an application object the picture stays null and the label is empty, but it still
    // gets the logo's size below.
    if (const auto* app = GetWinApp())
        picture = app->LoadBrandedIcon(res::IDI_ABOUT_LOGO, logo.width(), logo.height());
    m_staticLogo.setPixmap(picture);
    m_staticLogo.resize(logo);
    CentreLogo();
}

// Centred across the page, its top at the same number of pixels at every DPI.
void CAboutInfoDlg::CentreLogo()
{
    // A page 480 pixels wide with the 142 pixel logo puts its left edge at (480 - 142) / 2 = 169.
    const int pageWidth = geometry().width();
    m_staticLogo.move((pageWidth - m_staticLogo.width()) / 2, kLogoTop);
}

void CAboutInfoDlg::resizeEvent(QResizeEvent* event)
{
    // The box sets the page's geometry after creating it, so the width used by an earlier ApplyDpi
    // may be out of date. The other controls do not depend on the page's size and can stay where
    // they are.
    CBasePageDlg::resizeEvent(event);
    CentreLogo();
}

std::wstring CAboutInfoDlg::ShortVersion(const std::wstring& version)
{
    // Two tokens as the string class's tokenizer takes them: delimiters before
    // a token are skipped; the position after a token is one past its end,
    // and -1 once no token is left.
    const auto length = int(version.size());
    int position = 0;
    for (int token = 0; token < 2 && position >= 0; ++token) {
        int start = position;
        while (start < length && version[std::size_t(start)] == L'.')
            ++start;
        // After a token that reaches the end of the text, position is length + 1, so this test has
        // to come before another token is taken.
        if (position >= length || start >= length) {
            position = -1;
            break;
        }
        int end = start;
        while (end < length && version[std::size_t(end)] != L'.')
            ++end;
        position = end + 1;
    }
    if (position >= 1)
        return version.substr(0, std::size_t(position - 1));
    return version;
}

void CAboutInfoDlg::SetupVersionAndBuildControls()
{
    const auto settings = GetTeacherSettings();
    if (!settings) {
        orvel::log::Write(orvel::log::Error, "CAboutInfoDlg::SetupVersionAndBuildControls - invalid spTeacherSettings");
        return;
    }
    const std::wstring version = ShortVersion(StringToCString(settings->GetAppVersion()));
    m_staticProduct.setText(ToQString(FormatInserts(orvel::ui::LoadResString(res::IDS_ABOUT_PRODUCT_VERSION),
                                                    {LoadBrandedString(res::IDS_PRODUCT_NAME), version})));
    m_staticBuild.setText(ToQString(FormatInserts(
        orvel::ui::LoadResString(res::IDS_ABOUT_BUILD),
        {std::to_wstring(int(settings->GetBuildNumber())), LoadBrandedString(res::IDS_PRODUCT_EDITION)})));
}

std::intptr_t CAboutInfoDlg::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    try {
        if (message == WM_ORVEL_DPI_CHANGED) {
            // ApplyDpi reads the DPI from the member, so the new value has to be stored first.
            m_fDpi = float(orvel::ui::HighWord(wParam));
            ApplyDpi();
            return 0;
        }
        return CBasePageDlg::OnMessage(message, wParam, lParam);
    }
    ORVEL_CATCH_ALL(0)
}
