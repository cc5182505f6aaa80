/*
 * Supplies CDocumentPageDlg with the ids, texts and target page of the third-party notices, and
 * adds no behaviour of its own.
 */
#include "teacher/ui/CThirdPartyDlg.h"

#include "teacher/ui/Resource.h"

using namespace orvel::teacher;

// The values in braces are matched by position, so two swapped ids of the same type would still
// compile.
CThirdPartyDlg::CThirdPartyDlg(float dpi, QWidget* parent)
    : CDocumentPageDlg({DialogPageAcknowledgements, res::IDC_RICHEDIT_THIRD_PARTY, res::IDC_BUTTON_EULA_LINK,
                        DialogPageAgreement, res::IDR_RTF_THIRD_PARTY, res::IDS_THIRD_PARTY_TITLE,
                        res::IDS_THIRD_PARTY_EULA_LINK, res::IDS_THIRD_PARTY_BACK, "CThirdPartyDlg"},
                       dpi, parent)
{
}

CThirdPartyDlg::~CThirdPartyDlg() = default;
