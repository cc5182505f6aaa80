// Shows the open classroom's code in very large type, for the teacher to
// project or read out. The type grows and shrinks with the window; Ctrl+C
// (or Ctrl+Insert) copies the code. Closing only hides the window.
#pragma once

#include <string>

#include <QtWidgets/QLabel>

#include "platform/ui/Dialog.h"
#include "uikit/mfcext/CHoverButton.h"

class CShowClassCodeDlg : public orvel::ui::Dialog {
public:
    static constexpr int kCodeFontPixels = 58;
    static constexpr int kButtonFontPixels = 15;
    static constexpr int kMinWidth = 460;
    static constexpr int kMinHeight = 360;

    explicit CShowClassCodeDlg(QWidget* owner = nullptr);
    ~CShowClassCodeDlg() override;

    // Makes the window, hidden, as a window of its own owned by the owner.
    bool CreateModeless();
    // The code font fitted to the code's current room.
    void FitClassCodeFont();
    void SetCodeText(const std::wstring& code);

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    QLabel& CodeStatic() { return m_staticCode; }
    CHoverButton& CloseButton() { return m_btnClose; }

protected:
    void CreateControls() override;
    bool OnInitDialog() override;
    void OnOK() override { hide(); }
    void OnCancel() override { hide(); }
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool PreTranslateKey(QKeyEvent& key);
    void LayoutControls();
    void ApplyDpi();

    QLabel m_staticCode;
    CHoverButton m_btnClose;
    QFont m_fontButton;
    QFont m_fontCode;
    int m_nCodeWidth = -1;
    int m_nCodeHeight = -1;
    float m_fDpi;
};
