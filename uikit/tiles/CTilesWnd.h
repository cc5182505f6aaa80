// The tiles grid: a scrolling window that lays its tiles out in rows of equal
// tiles (the default tile first and two tiles wide), paints them through its
// overridable drawing steps, selects by click and rubber band, follows the
// hovered tile with a tooltip and the hover timer, and tells its parent about
// changes with the messages of TilesMessages.h, sent at once with the low 16
// bits of its control id in wParam.
//
// The owner makes the grid with Create (or places it and calls
// SubclassWindow); until then the grid has no window and the operations that
// need one log "CTilesWnd::<operation> - invalid window" and do nothing.
// Sizes are logical (96 DPI); the grid scales them by the DPI that WM_APP+35
// brings. Dragging tiles out of a grid begins in HandleDragBegin and resting on
// a tile ends in OnTileHover: both are hooks for the grids built on this one.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include <QtGui/QImage>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/Rect.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/UiTypes.h"
#include "uikit/mfcext/CScrollWnd.h"
#include "uikit/tiles/CTile.h"

class QPainter;
class CStaticNotifyCtrl;
class CTilesWndProvider;

class ORVEL_EXPORT CTilesWnd : public CScrollWnd {
    // The providers read the grid's layout and repaint it.
    friend class CTileProvider;
    friend class CTilesWndProvider;

public:
    static constexpr const char* kWindowClass = "[Orvel] TILES CONTROL";
    static constexpr unsigned kRubberBandTimer = 1;
    static constexpr unsigned kRubberBandPeriod = 100;
    static constexpr unsigned kHoverTimer = 100;
    // How far the rubber band may take the cursor beyond the client area, and
    // how far one auto-scroll step moves.
    static constexpr int kRubberBandMargin = 30;
    static constexpr int kAutoScrollStep = 30;
    static constexpr std::size_t kMaxTipTextLength = 1024;
    static constexpr int kMaxTipWidth = 600;

    ~CTilesWnd() override;

    // Window classes are not registered on this desktop; kept for the
    // application's start-up sequence. Always true.
    static bool RegisterWindowClass();
    bool Create(unsigned exStyle, const std::wstring& windowName, unsigned style, const orvel::ui::Rect& rect,
                QWidget* parent, unsigned id);
    // For a grid that its parent already placed: gives it its window.
    void SubclassWindow(unsigned id);
    bool HasWindow() const;

    // Settings (Part of the grid's interface: see the header comment).
    void SetTileSize(const orvel::ui::Size& size);
    orvel::ui::Size GetTileSize() const { return m_sizeTile; }
    void SetTileGaps(const orvel::ui::Size& gaps);
    orvel::ui::Size GetTileGaps() const { return m_sizeGaps; }
    void SetMinColumnsCount(unsigned count);
    void SetBackColor(orvel::ui::Color color, bool redraw);
    orvel::ui::Color GetBackColor() const { return m_clrBack; }
    void SetTextColor(orvel::ui::Color color, bool redraw);
    orvel::ui::Color GetTextColor() const { return m_clrText; }
    void SetFontFamilyName(const std::wstring& family);
    const std::wstring& GetFontFamilyName() const { return m_strFontFamilyName; }
    void SetFontSize(float size);
    float GetFontSize() const { return m_fFontSize; }
    void UpdateFontSize(float scale);
    void SetTextMargin(int margin);
    int GetTextMargin() const { return m_nTextMargin; }
    void EnableSelection(bool enable);
    bool IsSelectionEnabled() const { return m_bSelectionEnabled; }
    void EnableHighlight(bool enable);
    void EnableEditButton(bool enable);
    void EnableDrag(bool enable) { m_bDragEnabled = enable; }
    bool IsDragEnabled() const { return m_bDragEnabled; }
    void EnableUIATesting(bool enable) { m_bUIAEnabled = enable; }
    bool IsUIATestingEnabled() const { return m_bUIAEnabled; }
    void SetSelectionColor(orvel::ui::Color color, int alpha, bool redraw);
    void SetFocusColor(orvel::ui::Color color, int alpha);
    // The brushes' colours and alpha; empty before the window made them.
    std::optional<std::pair<orvel::ui::Color, int>> GetSelectionBrush() const;
    std::optional<std::pair<orvel::ui::Color, int>> GetFocusBrush() const;
    void SetSelectionStrokeWidth(float width);
    void SetSelectionCheckWidth(float width);
    void SetCheckedMarkMargin(float margin);
    void SetMoreButtonTopMargin(float margin);
    void SetMoreButtonRightMargin(float margin);
    void SetDragSelectionColor(orvel::ui::Color color, std::uint8_t alpha);
    void SetHoverZoomTime(unsigned milliseconds) { m_nHoverZoomTime = milliseconds; }
    unsigned GetHoverZoomTime() const { return m_nHoverZoomTime; }
    void SetHoverZoomEnabled(bool enabled) { m_bHoverZoomEnabled = enabled; }
    bool GetHoverZoomEnabled() const { return m_bHoverZoomEnabled; }
    void SetRedraw(bool redraw) { m_bRedraw = redraw; }
    bool GetRedraw() const { return m_bRedraw; }
    float GetDpi() const { return m_fDpi; }
    void SetTileNameFilter(const std::wstring& filter);
    void RecalcLayout();

    // The list.
    void AddTile(std::shared_ptr<CTile> tile, bool skipIfIdExists);
    void UpdateTile(const std::wstring& id, const std::wstring& name, bool isDefault);
    void RemoveTile(const std::wstring& id);
    void RemoveTile(const std::wstring& name, std::uint32_t ipv4);
    void RemoveTile(int uniqueId);
    void RemoveAllTiles();
    void RemoveSelectedTiles();
    void UnselectAll();
    void SelectTile(int uniqueId, bool selected);
    void SortTilesByName();
    void SortAlphabetically();
    void EnsureTileVisible(const std::shared_ptr<CTile>& tile);
    void EnsureLastTileVisible();
    void GetTile(const std::wstring& id, std::shared_ptr<CTile>& out) const;
    bool GetFirstTile(std::shared_ptr<CTile>& out) const;
    unsigned GetTilesCount() const { return unsigned(m_tiles.size()); }
    unsigned GetVisibleTilesCount() const;
    unsigned GetSelectedTilesCount() const;
    std::wstring GetFirstSelectedTileName() const;
    bool IsDefaultTileSelected() const;
    bool IsProtectedForDeletionSelected() const;
    bool TileExists(const std::wstring& name, std::uint32_t ipv4) const;
    bool TileWithNameExists(const std::wstring& name) const;
    bool TileWithIPv4AddressExists(std::uint32_t ipv4) const;
    orvel::ui::Size GetMinTrackingSize() const;

    // What the tests and the grids built on this one look at.
    std::list<std::shared_ptr<CTile>> GetTilesList() const { return m_tiles; }
    int GetHoveredTileId() const { return m_nHoveredTileId; }
    const orvel::ui::Rect& GetDragSelectionRect() const { return m_rcDragSelection; }
    bool IsRubberBandActive() const { return m_bRubberBandActive; }
    bool IsDragArmed() const { return m_bDragArmed; }
    const orvel::ui::ToolTip& GetToolTip() const { return m_toolTip; }
    CStaticNotifyCtrl* GetEditButton() const { return m_pEditButton.get(); }
    bool HasCheckedMarkBitmap() const { return m_checkedMark.has_value(); }
    bool HasEditButtonBitmap() const { return m_editButton.has_value(); }
    std::shared_ptr<CTile> HitTest(const orvel::ui::Point& point) const;

    // The accessibility request for an object (the design's WM_GETOBJECT):
    // with the switch on, the grid's provider for the root object id (made
    // on the first request); otherwise none, and no provider is made.
    std::shared_ptr<CTilesWndProvider> GetUIAProvider(int objectId);
    bool HasUIAProvider() const { return m_spUIAProvider != nullptr; }
    // A link that reads null once this grid is gone.
    std::weak_ptr<CTilesWnd*> GetLifeLink() const { return m_spLife; }

    // Paints the grid (the design's Direct2D draw message); false when a drawing step failed.
    bool OnDraw(QPainter* target);

    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnPostedMessage(unsigned message, std::uintptr_t wParam,
                         std::unique_ptr<orvel::ui::IPayload> payload) override;
    bool OnScrollBy(orvel::ui::Size scroll, bool doScroll) override;

protected:
    explicit CTilesWnd(QWidget* parent = nullptr);

    virtual void PreSubclassWindow();

    // The drawing steps, in the order the paint calls them.
    virtual bool DrawTile(QPainter* target, const std::shared_ptr<CTile>& tile, const orvel::ui::Rect& rect) = 0;
    virtual void DrawNameText(QPainter* target, const std::wstring& name, const orvel::ui::Rect& rect);
    virtual void DrawSelectionRectangle(QPainter* target, const orvel::ui::Rect& rect);
    virtual void DrawSelectionCheckBox(QPainter* target, const orvel::ui::Rect& rect);
    virtual void DrawEditButton(QPainter* target, const orvel::ui::Rect& rect);
    // True when DrawTile covers the whole square of `tile`: the background is
    // not painted under it.
    virtual bool IsTileOpaque(const CTile& tile) const;
    // The mouse rested on `tile` for the hover-zoom time.
    virtual void OnTileHover(const std::shared_ptr<CTile>& tile) = 0;
    // The mouse moved far enough with the button held after a press on a
    // tile: the drag of the selected tiles begins, `tile` being the one under
    // the cursor now (empty when there is none). It is selected if it was
    // not, and every selected tile travels, in list order, as a move only;
    // this returns when the drag has ended.
    virtual void HandleDragBegin(std::shared_ptr<CTile> tile);

    bool CreateDirect2DResources();
    void DestroyDirect2DResources();
    void RedrawControl();
    std::intptr_t SendMessageToParent(unsigned message, unsigned wParam, std::intptr_t lParam);
    // The caption of a tile: two lines at the bottom left of `rect`, cut with
    // an ellipsis, in the grid's font, text colour and margin for its DPI.
    void DrawTrimmedText(QPainter* target, const std::wstring& text, const orvel::ui::Rect& rect);
    int Scaled(int value) const;
    float ScaledF(float value) const;
    orvel::ui::Rect ClientArea() const;
    bool CheckWindow(const char* operation) const;
    void LogInvalidWindow(const char* operation) const;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

    // Mouse handling, in client coordinates; `addOnly` is Shift or Ctrl held.
    virtual void OnLButtonDown(const orvel::ui::Point& point, bool addOnly);
    virtual void OnMouseMove(const orvel::ui::Point& point, bool leftButton, bool addOnly);
    virtual void OnLButtonUp(const orvel::ui::Point& point);
    virtual void OnMouseLeave();
    virtual void OnTimer(unsigned id);

    std::list<std::shared_ptr<CTile>> m_tiles;
    float m_fDpi = orvel::ui::kDefaultDpi;

private:
    void InitWindow(unsigned id);
    void Init();
    void CreateChildren();
    void OnDpiChanged(float dpi);
    void LoadDpiAwareCheckedMarkBitmap();
    void LoadDpiAwareEditButtonBitmap();
    bool LoadBitmapResource(std::optional<QImage>& slot, unsigned id);
    void OnEditButtonClicked();
    void ApplyFilter(CTile& tile);
    bool PassesFilter(const CTile& tile) const;
    void UpdateTileRects();
    void UpdateScrollBars();
    void RemoveFocusFlags();
    void RemoveDefaultFlags();
    bool HasDefaultTile() const;
    void RemoveTileAt(std::list<std::shared_ptr<CTile>>::iterator where);
    void UpdateRubberBandSelection(const orvel::ui::Point& point, bool addOnly);
    void EndRubberBand();
    void AutoScroll();
    orvel::ui::Point ClientFromScreen(orvel::ui::Point screen) const;
    orvel::ui::Rect ScreenFromClient(const orvel::ui::Rect& client) const;

    orvel::ui::Color m_clrBack;
    orvel::ui::Color m_clrText;
    orvel::ui::Size m_sizeTile{100, 100};
    orvel::ui::Size m_sizeGaps{0, 0};
    int m_nMinColumnsCount = 1;
    std::wstring m_strFontFamilyName = L"Segoe UI";
    std::wstring m_strTileNameFilter;
    float m_fFontSize = 13.0f;
    int m_nTextMargin = 8;
    bool m_bSelectionEnabled = false;
    bool m_bHighlightEnabled = false;
    bool m_bEditButtonEnabled = false;
    bool m_bUIAEnabled = false;
    float m_fSelectionStrokeWidth = 3.0f;
    float m_fSelectionCheckWidth = 33.0f;
    float m_fCheckedMarkMargin = 2.0f;
    float m_fMoreButtonTopMargin = 1.0f;
    float m_fMoreButtonRightMargin = 8.0f;
    // The brushes and the triangle's side as they were made with the window.
    std::optional<std::pair<orvel::ui::Color, int>> m_selectionBrush;
    std::optional<std::pair<orvel::ui::Color, int>> m_focusBrush;
    std::optional<float> m_fGeometryCheckWidth;
    std::optional<QImage> m_checkedMark;
    std::optional<QImage> m_editButton;
    int m_nHoveredTileId = -1;
    std::unique_ptr<CStaticNotifyCtrl> m_pEditButton;
    bool m_bDragEnabled = false;
    orvel::ui::Point m_ptAnchor{-1, -1};
    orvel::ui::Point m_ptDragStart{0, 0};
    orvel::ui::Rect m_rcDragSelection;
    bool m_bRubberBandActive = false;
    bool m_bDragArmed = false;
    orvel::ui::Color m_clrDragSelection;
    std::uint8_t m_nDragSelectionAlpha = 128;
    orvel::ui::ToolTip m_toolTip;
    unsigned m_nHoverZoomTime = 0;
    bool m_bHoverZoomEnabled = false;
    bool m_bMouseTracking = false;
    bool m_bRedraw = true;
    bool m_bInitialised = false;
    unsigned m_nStyle = 0;
    std::shared_ptr<CTilesWndProvider> m_spUIAProvider;
    std::shared_ptr<CTilesWnd*> m_spLife;
};
