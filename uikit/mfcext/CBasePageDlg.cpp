/*
 * Passes a page's wish to move to another page on to its container, which has to be set
 * beforehand; without one, or with an invalid destination, the call is logged and dropped.
 */
#include "uikit/mfcext/CBasePageDlg.h"

#include "platform/log/OrvelLogger.h"

CBasePageDlg::CBasePageDlg(DialogPages id, QWidget* parent) : orvel::ui::Dialog(parent), m_nId(id) {}

void CBasePageDlg::NavigateTo(DialogPages destination)
{
    try {
        if (!m_pContainer) {
            orvel::log::Write(orvel::log::Error, "CBasePageDlg::NavigateTo - null container");
            return;
        }
        if (destination == DialogPageInvalid) {
            orvel::log::Write(orvel::log::Error, "CBasePageDlg::NavigateTo - destination id is invalid");
            return;
        }
        m_pContainer->OnNavigateToPage(destination);
    }
    ORVEL_CATCH_ALL()
}
