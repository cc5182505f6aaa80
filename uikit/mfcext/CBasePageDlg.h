// A page of a multi-page dialog: it knows its id and its container.
#pragma once

#include "platform/base/OrvelExport.h"
#include "platform/ui/Dialog.h"
#include "uikit/mfcext/IPageContainer.h"

class ORVEL_EXPORT CBasePageDlg : public orvel::ui::Dialog {
public:
    void SetContainer(IPageContainer* container) { m_pContainer = container; }
    IPageContainer* GetContainer() const { return m_pContainer; }
    DialogPages GetId() const { return m_nId; }

protected:
    CBasePageDlg(DialogPages id, QWidget* parent);

    void NavigateTo(DialogPages destination);

private:
    DialogPages m_nId;
    IPageContainer* m_pContainer = nullptr;
};
