// A page of the About box that shows one of the language module's documents
// in a rich-text viewer whose links open in the browser, with a title, a
// link-like button to the other document's page and a back button.
#pragma once

#include <string>

#include <QtWidgets/QLabel>

#include "uikit/mfcext/CBasePageDlg.h"
#include "uikit/mfcext/CHoverButton.h"
#include "uikit/mfcext/COrvelRichEdit.h"

class CDocumentPageDlg : public CBasePageDlg {
public:
    struct Setup {
        DialogPages id;
        int richEditId;
        int linkButtonId;
        DialogPages linkDestination;
        unsigned documentId;
        unsigned titleText;
        unsigned linkText;
        unsigned backText;
        const char* className;  // the class named in the log lines
    };

    ~CDocumentPageDlg() override;

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    COrvelRichEdit& RichEdit() { return m_richEdit; }

protected:
    CDocumentPageDlg(const Setup& setup, float dpi, QWidget* parent);

    void CreateControls() override;
    bool OnInitDialog() override;

private:
    void SetupRichEdit();
    void ApplyDpi();

    Setup m_setup;
    float m_fDpi;
    COrvelRichEdit m_richEdit;
    QLabel m_staticTitle;
    CHoverButton m_btnLink;
    CHoverButton m_btnBack;
};
