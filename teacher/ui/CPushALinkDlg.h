// The small window in which the teacher types a web address that the
// students' computers then open. Created hidden with the main window, shown
// by its ribbon command, emptied at every show and hide.
#pragma once

#include <string>

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "platform/ui/Dialog.h"
#include "uikit/mfcext/CHoverButton.h"

class CPushALinkDlg : public orvel::ui::Dialog {
public:
    explicit CPushALinkDlg(QWidget* owner = nullptr);
    ~CPushALinkDlg() override;

    // Makes the window, hidden, as a window of its own owned by the owner.
    bool CreateModeless();

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    QLineEdit& LinkEdit() { return m_editLink; }
    CHoverButton& SendButton() { return m_btnSend; }
    CHoverButton& CancelButton() { return m_btnCancel; }

protected:
    void CreateControls() override;
    bool OnInitDialog() override;
    void OnOK() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnBnClickedSend();
    void EmptyLink();
    void ApplyDpi();

    float m_fDpi;
    QLabel m_staticLabel;
    CHoverButton m_btnSend;
    CHoverButton m_btnCancel;
    std::wstring m_strUrl;
    QLineEdit m_editLink;
    QString m_strCue;
};
