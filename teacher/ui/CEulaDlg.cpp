/*
 * Hands CDocumentPageDlg the record for the licence agreement; the values fill Setup by position,
 * so their order must match the struct.
 */
#include "teacher/ui/CEulaDlg.h"

#include "teacher/ui/Resource.h"

using namespace orvel::teacher;

CEulaDlg::CEulaDlg(float dpi, QWidget* parent)
    : CDocumentPageDlg(
          {DialogPageAgreement, res::IDC_RICHEDIT_EULA, res::IDC_BUTTON_THIRD_PARTY, DialogPageAcknowledgements,
           res::IDR_RTF_EULA, res::IDS_EULA_TITLE, res::IDS_EULA_THIRD_PARTY_LINK, res::IDS_EULA_BACK, "CEulaDlg"},
          dpi, parent)
{
}

CEulaDlg::~CEulaDlg() = default;
