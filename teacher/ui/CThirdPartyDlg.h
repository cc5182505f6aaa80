// The About box's page of the third-party notices; its link leads to the licence agreement.
#pragma once

#include "teacher/ui/CDocumentPageDlg.h"

class CThirdPartyDlg : public CDocumentPageDlg {
public:
    explicit CThirdPartyDlg(float dpi, QWidget* parent = nullptr);
    ~CThirdPartyDlg() override;
};
