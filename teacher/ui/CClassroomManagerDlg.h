// The backstage page where the teacher manages the saved classrooms: a side
// menu, a caption bar with the window buttons and the selection toolbar, a
// search box, the classroom tiles and, at the right edge, the classroom panel
// for creating and editing. The page owns no classroom: every read and change
// goes through the classroom manager; opening a classroom is the main window's
// work, asked for with WM_APP+11 to the notify window. The page lives in the
// main window's backstage, which it closes once a classroom is open.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QtCore/QRect>

#include "platform/ui/UiTypes.h"
#include "teacher/ui/CClassroomDialog.h"
#include "uikit/controls/CDynamicCaptionCtrl.h"
#include "uikit/controls/CDynamicMenuCtrl.h"
#include "uikit/controls/CSearchEditCtrl.h"
#include "uikit/mfcext/CBasePageDlg.h"
#include "uikit/tiles/CClassroomTilesCtrl.h"

class CClassroomDialogData;

class CClassroomManagerDlg : public CBasePageDlg {
public:
    // The page's tab in the backstage.
    static constexpr DialogPages kPageId = DialogPages(5002);

    // Commands of the side menu and the caption bar.
    static constexpr unsigned ID_BACK = 32795;
    static constexpr unsigned ID_NEW_CLASSROOM = 32802;
    static constexpr unsigned ID_TOGGLE_MENU = 32804;
    static constexpr unsigned ID_SELECT_MODE = 32805;
    static constexpr unsigned ID_CANCEL_SELECT_MODE = 32806;
    static constexpr unsigned ID_SELECTION_COUNT = 32807;
    static constexpr unsigned ID_REMOVE_SELECTED = 32808;
    static constexpr unsigned ID_CLOSE_APP = 32809;
    static constexpr unsigned ID_MAXIMIZE_APP = 32810;
    static constexpr unsigned ID_MINIMIZE_APP = 32811;
    static constexpr unsigned ID_RESTORE_APP = 32812;

    // Controls of the page.
    static constexpr int IDC_CLASSROOM_TILES = 1001;
    static constexpr int IDC_SEARCH = 1003;
    static constexpr int IDC_MENU = 1035;
    static constexpr int IDC_CAPTION = 1036;

    // The page's own deferred DPI message.
    static constexpr unsigned WM_APPLY_DPI = orvel::ui::kWmApp + 36;

    explicit CClassroomManagerDlg(QWidget* parent = nullptr);
    ~CClassroomManagerDlg() override;

    // The smallest size that shows the expanded menu, the grid at its
    // minimum width and the panel; 0 x 0 before the controls have windows.
    QSize GetMinTrackingSize() const;

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnPostedMessage(unsigned message, std::uintptr_t wParam,
                         std::unique_ptr<orvel::ui::IPayload> payload) override;

    // Set by the main window: it opens the classrooms the page asks for.
    orvel::ui::WindowId m_hNotifyWnd = 0;

    // What the tests and the main window look at.
    CClassroomTilesCtrl& Tiles() { return m_wndClassroomTiles; }
    CSearchEditCtrl& Search() { return m_wndSearch; }
    CDynamicMenuCtrl& Menu() { return m_wndMenu; }
    CDynamicCaptionCtrl& Caption() { return m_wndCaption; }
    CClassroomDialog& Panel() { return m_dlgClassroom; }
    const std::wstring& GetCaption() const { return m_strCaption; }
    bool IsSelectMode() const { return m_bSelectMode; }
    bool IsMenuCollapsed() const { return m_bMenuCollapsed; }
    float GetDpi() const { return m_fDpi; }

protected:
    void CreateControls() override;
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void OnCommand(unsigned id);
    void OnBack();
    void OnNewClassroom();
    void OnToggleMenu();
    void OnSelectMode();
    void OnCancelSelectMode();
    void OnRemoveSelected();
    void OnCloseApp();
    void OnMaximizeApp();
    void OnMinimizeApp();
    void OnRestoreApp();
    void OnSearchChanged();
    void OnClassroomDialogDismissed(std::uintptr_t wParam);
    void OnTileButtonClicked(CTile* tile);
    std::intptr_t OnTileActivated(std::uintptr_t wParam, CTile* tile);
    void OnTileSelectionChanged();
    void OnTileRemoving(CTile* tile);
    void OnDpiChanged(std::uintptr_t wParam);
    void OnApplyDpi();

    void _FillClassrooms();
    void _AddClassroomTile(const std::wstring& id, const std::wstring& name, bool isDefault);
    bool _SaveClassroomData(const std::shared_ptr<CClassroomDialogData>& data);
    void _ShowPanel(const std::shared_ptr<CClassroomDialogData>& data, const std::wstring& caption);
    void _UpdateLayout(bool repositionPanel);
    void _UpdateCaptionButtons();
    void _UpdateSelectionState();
    void _SetCaption(const std::wstring& text);
    bool _CloseBackstage();
    bool _IsRemoveEnabled() const;
    int S(int value) const;

    CClassroomTilesCtrl m_wndClassroomTiles;
    CSearchEditCtrl m_wndSearch;
    CDynamicMenuCtrl m_wndMenu;
    CDynamicCaptionCtrl m_wndCaption;
    int m_nTilesTop = 0;
    int m_nMenuWidth = 240;
    int m_nCaptionHeight = 80;
    std::wstring m_strCaption;
    CClassroomDialog m_dlgClassroom;
    bool m_bMenuCollapsed = false;
    bool m_bSelectMode = false;
    bool m_bFirstShow = true;
    float m_fDpi = 96.0f;
    QRect m_rcSearch;
    orvel::ui::Color m_clrText;
    orvel::ui::Color m_clrEditBack;
    orvel::ui::Color m_clrBack;
    // Tiles whose classroom could not be removed during one removal pass;
    // they go back into the grid after it.
    std::vector<std::shared_ptr<CTile>> m_keptTiles;
    bool m_bRemoving = false;
    bool m_bPanelCreated = false;
};
