/*
 * Drives a panel that lives inside a parent window instead of running a modal loop. OnInitDialog
 * wires the two member buttons and loads the branded colours, which ApplyColors turns into the
 * palette. A DPI message updates the stored DPI and rebuilds the fonts from it. OK must pass the
 * derived class's validation, while Cancel skips it; both then hide the panel and notify the
 * parent, and the object lives on to be shown again.
 */
#include "uikit/mfcext/CPanelDialog.h"

#include <cmath>

#include <QtWidgets/QLineEdit>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "uikit/mfcext/COrvelWinApp.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/Fonts.h"
#include "uikit/mfcext/OrvelAppMessages.h"

using orvel::ui::Color;
using orvel::ui::ColorFromRef;

namespace {

// Falls back to the default colour when the running application is not a COrvelWinApp, so the
// constructor can call it without checking.
Color Branded(const wchar_t* name, Color defaultColor)
{
    const auto* app = dynamic_cast<COrvelWinApp*>(orvel::ui::GetApp());
    return app ? app->GetBrandedColor(name, defaultColor) : defaultColor;
}

}  // namespace

CPanelDialog::CPanelDialog()
    : m_clrDialogBack(Branded(L"TileControlBack", ColorFromRef(0xF7F7F7))), m_clrEditBack(Branded(L"EditControlBack", ColorFromRef(0xFFFFFF)))
{
}

CPanelDialog::~CPanelDialog() = default;

bool CPanelDialog::OnInitDialog()
{
    try {
        Dialog::OnInitDialog();
        orvel::ui::SetControlId(&m_btnOK, orvel::ui::kIdOk);
        orvel::ui::SetControlId(&m_btnCancel, orvel::ui::kIdCancel);
        for (CHoverButton* button : {&m_btnOK, &m_btnCancel}) {
            // The buttons are members with a Qt parent. Members are destroyed before the QWidget
            // base and leave its child list then, so the parent does not delete them a second
            // time.
            button->setParent(this);
            // setParent hides a widget, so it has to be shown again.
            button->show();
        }
        m_btnOK.setDefault(true);
        QObject::connect(&m_btnOK, &QPushButton::clicked, this, [this] { accept(); });
        QObject::connect(&m_btnCancel, &QPushButton::clicked, this, [this] { reject(); });

        const auto* app = dynamic_cast<COrvelWinApp*>(orvel::ui::GetApp());
        if (!app) {
            orvel::log::Write(orvel::log::Error, "CPanelDialog::OnInitDialog - invalid pApp");
        } else {
            const auto backNormal = app->GetBrandedColor(L"ButtonBackNormal", ColorFromRef(0x3FA984));
            m_btnOK.SetColors(backNormal, backNormal, app->GetBrandedColor(L"ButtonTextLight", ColorFromRef(0xE6E6E6)));
            const auto backGrayed = app->GetBrandedColor(L"ButtonBackGrayed", ColorFromRef(0xC1C1C1));
            m_btnCancel.SetColors(backGrayed, backGrayed, app->GetBrandedColor(L"ButtonTextDark", ColorFromRef(0x000000)));
            m_clrDialogBack = app->GetBrandedColor(L"TileControlBack", ColorFromRef(0xF7F7F7));
            m_clrEditBack = m_clrEditBackground = app->GetBrandedColor(L"EditControlBack", ColorFromRef(0xFFFFFF));
            m_clrText = app->GetBrandedColor(L"TextDark", ColorFromRef(0x000000));
        }
        // Runs with or without the application object; without it the palette takes the colours
        // set at construction.
        ApplyColors();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// The panel's background, its texts and its edit boxes; children take them from the panel.
void CPanelDialog::ApplyColors()
{
    QPalette colors = palette();
    colors.setColor(QPalette::Window, orvel::ui::ToQColor(m_clrDialogBack));
    colors.setColor(QPalette::WindowText, orvel::ui::ToQColor(m_clrText));
    colors.setColor(QPalette::Text, orvel::ui::ToQColor(m_clrText));
    colors.setColor(QPalette::Base, orvel::ui::ToQColor(m_clrEditBack));
    setPalette(colors);
    // A child widget does not paint its own Window colour unless this is on.
    setAutoFillBackground(true);
}

void CPanelDialog::SetDpiAwareFonts()
{
    try {
        // A 16-pixel character height at 96 DPI.
        const int height = int(std::floor(0.5f - 16.0f * m_fDpi / 96.0f));
        // The computed height is negative, hence the minus. Adding 0.5 before floor rounds to the
        // nearest pixel: 100 DPI gives floor(0.5 - 16.67) = -17, so 17 pixels, and 144 DPI gives
        // 24.
        m_font = orvel::ui::MakeFont(L"Segoe UI", -height);
        setFont(m_font);
        for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setFont(m_font);
    }
    ORVEL_CATCH_ALL()
}

std::intptr_t CPanelDialog::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    try {
        if (message == WM_ORVEL_DPI_CHANGED) {
            // Stored first, because SetDpiAwareFonts reads it; that method is virtual, so a
            // derived panel can react to the new DPI there.
            m_fDpi = orvel::ui::DpiFromWParam(wParam);
            SetDpiAwareFonts();
            return 0;
        }
        return Dialog::OnMessage(message, wParam, lParam);
    }
    ORVEL_CATCH_ALL(0)
}

void CPanelDialog::FocusFirstChild()
{
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->focusPolicy() != Qt::NoFocus) {
            child->setFocus();
            return;
        }
    }
}

void CPanelDialog::Show()
{
    raise();
    show();
    FocusFirstChild();
}

void CPanelDialog::Hide()
{
    lower();
    hide();
}

void CPanelDialog::AnimatedShow(unsigned, unsigned)
{
    Show();
}

void CPanelDialog::AnimatedHide(unsigned, unsigned)
{
    Hide();
}

void CPanelDialog::HandleInvalidText(QLineEdit& edit, unsigned messageId)
{
    orvel::ui::ShowMessageBox(messageId, orvel::ui::kMbIconError);
    // The message box may have taken the activation, so the window gets it back before the edit is
    // focused.
    activateWindow();
    edit.setFocus();
    edit.selectAll();
}

void CPanelDialog::OnOK()
{
    if (!ValidateDialogData())
        return;
    // Hidden before the parent is told, so the parent's handler finds the panel already closed.
    // Failed validation returns earlier: the panel stays open and no message is sent.
    Hide();
    orvel::ui::SendToParent(this, WM_ORVEL_PANEL_HIDDEN, 1, 0);
}

void CPanelDialog::OnCancel()
{
    Hide();
    orvel::ui::SendToParent(this, WM_ORVEL_PANEL_HIDDEN, 0, 0);
}
