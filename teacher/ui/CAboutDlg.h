// The About box: one area in which its three pages (product information,
// licence agreement, notices) take turns; a page asks for another one
// through the box as its container.
#pragma once

#include <map>
#include <memory>

#include <QtWidgets/QLabel>

#include "platform/ui/Dialog.h"
#include "uikit/mfcext/CBasePageDlg.h"
#include "uikit/mfcext/IPageContainer.h"

class CAboutDlg : public orvel::ui::Dialog, public IPageContainer {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    int OnNavigateToPage(DialogPages destination) override;
    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    DialogPages GetCurrentPageId() const { return m_nCurrentPage; }
    // Null when the page is not in the box.
    CBasePageDlg* GetPage(DialogPages id) const;
    const QRect& GetPageRect() const { return m_rcPage; }

protected:
    void CreateControls() override;
    bool OnInitDialog() override;

private:
    void ApplyDpi();

    QLabel m_staticPlaceholder;
    QRect m_rcPage;
    DialogPages m_nCurrentPage = DialogPageInvalid;
    std::map<DialogPages, std::shared_ptr<CBasePageDlg>> m_mapPages;
    float m_fDpi;
};
