// A modeless panel embedded in its parent: it shows data given to it,
// validates and returns what the user entered, takes the branded colours,
// follows DPI changes (WM_APP + 35), and instead of ending a modal loop hides
// itself and tells its parent which button closed it (WM_APP + 4).
#pragma once

#include <memory>

#include <QtGui/QFont>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Dialog.h"
#include "uikit/mfcext/CHoverButton.h"
#include "uikit/mfcext/CPanelDialogData.h"

class QLineEdit;

class ORVEL_EXPORT CPanelDialog : public orvel::ui::Dialog {
public:
    CPanelDialog();
    ~CPanelDialog() override;

    virtual bool SetDataToDialog(const std::shared_ptr<CPanelDialogData>& data) = 0;
    virtual std::shared_ptr<CPanelDialogData> GetDataFromDialog() = 0;
    virtual void SetDpiAwareFonts();
    virtual bool ValidateDialogData() = 0;

    void Show();
    void Hide();
    // Shown and hidden at once: the desktop offers no window animation here.
    void AnimatedShow(unsigned time, unsigned flags);
    void AnimatedHide(unsigned time, unsigned flags);
    void SetMinClientRect(const QRect& rect) { m_rcMinClient = rect; }

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

protected:
    float GetDpi() const { return m_fDpi; }
    const QRect& GetMinClientRect() const { return m_rcMinClient; }
    // For ValidateDialogData: an error box with the string `messageId`, then
    // the offending edit focused with all its text selected.
    void HandleInvalidText(QLineEdit& edit, unsigned messageId);

    // Derived panels make their controls here and place the two buttons;
    // the buttons join the panel after them, so the first control gets the
    // focus when the panel is shown.
    void CreateControls() override {}
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    CHoverButton m_btnCancel;
    CHoverButton m_btnOK;

private:
    void ApplyColors();
    void FocusFirstChild();

    QFont m_font;
    float m_fDpi = 96.0f;
    QRect m_rcMinClient;
    orvel::ui::Color m_clrDialogBack;
    orvel::ui::Color m_clrEditBack;
    orvel::ui::Color m_clrText = orvel::ui::ColorFromRef(0xFF0000);
    orvel::ui::Color m_clrEditBackground = orvel::ui::ColorFromRef(0xFF0000);
};
