/*
 * Creates the pages of the About box together and shows one at a time in the same rectangle.
 * OnInitDialog files the pages by id and shows the first; OnNavigateToPage then hides the current
 * page and shows the requested one. The rectangle comes from a placeholder label, which
 * CreateControls has to place before OnInitDialog reads it.
 */
#include "teacher/ui/CAboutDlg.h"

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Screens.h"
#include "teacher/ui/CAboutInfoDlg.h"
#include "teacher/ui/CEulaDlg.h"
#include "teacher/ui/CThirdPartyDlg.h"
#include "teacher/ui/Resource.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/TeacherUiResources.h"
#include "uikit/mfcext/OrvelAppMessages.h"

using namespace orvel::teacher;

namespace {

// The box and its page area, in logical pixels.
constexpr int kBoxWidth = 480;
constexpr int kBoxHeight = 440;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : orvel::ui::Dialog(parent), m_fDpi(orvel::ui::GetWindowMonitorDpi(parent ? parent : this))
{
    EnsureTeacherUiResources();
}

CAboutDlg::~CAboutDlg()
{
    // Drops the box's references to its pages while its other members still exist.
    m_mapPages.clear();
}

void CAboutDlg::CreateControls()
{
    // The label is a member, so it is destroyed before the QWidget base and has left the child
    // list by the time Qt deletes the remaining children.
    m_staticPlaceholder.setParent(this);
    orvel::ui::SetControlId(&m_staticPlaceholder, orvel::teacher::res::IDC_STATIC_PLACEHOLDER);
    ApplyDpi();
}

void CAboutDlg::ApplyDpi()
{
    const int width = orvel::ui::Scale(kBoxWidth, m_fDpi);
    const int height = orvel::ui::Scale(kBoxHeight, m_fDpi);
    setFixedSize(width, height);
    m_staticPlaceholder.setGeometry(0, 0, width, height);
    m_rcPage = m_staticPlaceholder.geometry();
    // Does nothing until OnInitDialog has filled the map. On a later DPI change it moves the
    // hidden pages too, so that each is in place when its turn comes.
    for (const auto& [id, page] : m_mapPages)
        page->setGeometry(m_rcPage);
}

bool CAboutDlg::OnInitDialog()
{
    try {
        Dialog::OnInitDialog();
        setWindowTitle(orvel::ui::ToQString(LoadBrandedString(res::IDS_PRODUCT_NAME) +
                                            LoadBrandedString(res::IDS_PRODUCT_EDITION)));
        QPalette colors = palette();
        colors.setColor(QPalette::Window, orvel::ui::ToQColor(orvel::ui::ColorFromRef(0xFFFFFF)));
        setPalette(colors);
        setAutoFillBackground(true);

        m_rcPage = m_staticPlaceholder.geometry();
        const std::shared_ptr<CBasePageDlg> pages[] = {std::make_shared<CAboutInfoDlg>(m_fDpi),
                                                       std::make_shared<CEulaDlg>(m_fDpi),
                                                       std::make_shared<CThirdPartyDlg>(m_fDpi)};
        for (const auto& page : pages) {
            // A page that cannot be created stays out of the map. The box still opens, and a later
            // request for that page is logged and refused by OnNavigateToPage.
            if (!page->Create(this))
                continue;
            page->setGeometry(m_rcPage);
            page->SetContainer(this);
            m_mapPages[page->GetId()] = page;
        }
        // The label only marks the page area; its geometry can still be read and set while it is
        // hidden.
        m_staticPlaceholder.hide();
        if (auto* info = GetPage(DialogPageAbout))
            info->show();
        m_nCurrentPage = DialogPageAbout;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

CBasePageDlg* CAboutDlg::GetPage(DialogPages id) const
{
    const auto found = m_mapPages.find(id);
    return found == m_mapPages.end() ? nullptr : found->second.get();
}

int CAboutDlg::OnNavigateToPage(DialogPages destination)
{
    try {
        // Both pages are looked up before either is touched, so a refused request leaves the
        // current page on display. A request for the page already shown hides it first and
        // therefore answers 0.
        auto* current = GetPage(m_nCurrentPage);
        if (!current) {
            orvel::log::Write(orvel::log::Error, "CAboutDlg::OnNavigateToPage - null current page");
            return 0;
        }
        auto* next = GetPage(destination);
        if (!next) {
            orvel::log::Write(orvel::log::Error, "CAboutDlg::OnNavigateToPage - null destination page");
            return 0;
        }
        current->hide();
        m_nCurrentPage = destination;
        // As the desktop's show call answers: whether the page was shown before.
        const bool wasVisible = !next->isHidden();
        next->show();
        return wasVisible ? 1 : 0;
    }
    ORVEL_CATCH_ALL(0)
}

std::intptr_t CAboutDlg::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    try {
        if (message == WM_ORVEL_DPI_CHANGED) {
            // The new DPI is in the high word: a wParam of 0x00900090 gives 144.
            m_fDpi = float(orvel::ui::HighWord(wParam));
            ApplyDpi();
            // The pages get the message only after ApplyDpi has resized them, because the
            // information page centres its logo by its own width.
            for (const auto& [id, page] : m_mapPages)
                orvel::ui::Send(page->GetWindowId(), message, wParam, lParam);
            return 0;
        }
        return Dialog::OnMessage(message, wParam, lParam);
    }
    ORVEL_CATCH_ALL(0)
}
