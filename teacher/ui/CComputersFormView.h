// The left pane of the main window's splitter: the computers the discovery
// found that are not yet students of the open classroom, as tiles the teacher
// drags onto the student thumbnails. A search box above filters them by name;
// when the typed name matches no tile for 2 s, a link below the tiles adds
// that computer by name (resolved to an IPv4 address, then handed to the
// thumbnails view through update hint 3).
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Document.h"
#include "platform/ui/Painting.h"
#include "platform/ui/Window.h"
#include "teacher/ui/CTeacherSplitterWnd.h"
#include "uikit/controls/CSearchEditCtrl.h"
#include "uikit/controls/CTextCtrl.h"
#include "uikit/tiles/CComputerTilesCtrl.h"

class COrvelTeacherDoc;

class CComputersFormView : public orvel::ui::Window, public orvel::ui::View, public ITeacherSplitterPane {
public:
    static constexpr int IDC_SEARCH_COMPUTERS = 1023;
    static constexpr int IDC_COMPUTER_TILES = 1025;
    static constexpr int IDC_ADD_BY_NAME_LINK = 1030;
    static constexpr unsigned kLinkTimer = 1;
    static constexpr unsigned kLinkDelay = 2000;
    // Texts: the link, the text after it, the search box's cue, the unresolved name (%1).
    static constexpr unsigned kLinkString = 143;
    static constexpr unsigned kLinkTailString = 144;
    static constexpr unsigned kSearchCueString = 145;
    static constexpr unsigned kNameNotResolvedString = 146;

    explicit CComputersFormView(QWidget* parent = nullptr);
    ~CComputersFormView() override;

    void OnInitialUpdate() override;
    void OnUpdate(orvel::ui::View* sender, long hint, orvel::ui::HintObject* hintObject) override;

    void GetMinTrackingSize(orvel::ui::Size& size) const override;

    CComputerTilesCtrl& Tiles() { return m_wndTiles; }
    CSearchEditCtrl& Search() { return m_wndSearch; }
    CTextCtrl& Link() { return m_wndLink; }
    bool IsLinkShown() const { return m_bLinkShown != 0; }
    orvel::ui::TextRange GetLinkRange() const { return m_linkRange; }

    std::intptr_t OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPostedMessage(UINT message, WPARAM wParam, std::unique_ptr<orvel::ui::IPayload> payload) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    COrvelTeacherDoc* GetTeacherDoc() const;
    int Scaled(int value) const;
    void _RecalcLayout();
    void _UpdateLinkState();
    void _ContentChanged();
    void _HandleAddComputerByNameHyperlinkHit();
    void OnSearchTextChanged();
    void OnLinkTimer();
    void OnPaneVisibilityChanged(bool shown);
    void RefreshComputerTiles();
    void OnUpdateComputerDiscovered(orvel::ui::HintObject* hintObject);
    void AddComputerTile(const std::wstring& name, std::uint32_t address);
    std::wstring SearchText() const;

    CSearchEditCtrl m_wndSearch;
    CComputerTilesCtrl m_wndTiles;
    CTextCtrl m_wndLink;
    orvel::ui::TextRange m_linkRange;
    int m_bLinkShown = 0;
    bool m_bInitialised = false;
    float m_fDpi;
};
