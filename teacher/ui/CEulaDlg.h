// The About box's page of the licence agreement; its link leads to the notices.
#pragma once

#include "teacher/ui/CDocumentPageDlg.h"

class CEulaDlg : public CDocumentPageDlg {
public:
    explicit CEulaDlg(float dpi, QWidget* parent = nullptr);
    ~CEulaDlg() override;
};
