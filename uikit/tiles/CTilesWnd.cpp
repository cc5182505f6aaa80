/*
 * Shows a scrollable grid of tiles and handles selection, hover, rubber band and drag. The tile
 * list is the shared state: adding, removing or resizing tiles leads to RecalcLayout, which stores
 * a client rectangle in each tile, and both painting and HitTest read those rectangles. The scroll
 * position is already subtracted from them, so a scroll needs a new layout. Setup runs from
 * InitWindow through PreSubclassWindow to a posted message that creates the child controls, and
 * many methods log and return while there is no native window. User actions reach the parent as
 * messages with the control id and a raw tile pointer.
 */
#include "uikit/tiles/CTilesWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/MouseCapture.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Screens.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Timers.h"
#include "platform/ui/AccessibleAdapter.h"
#include "platform/ui/DragDrop.h"
#include "uikit/tiles/CTilesAccessibleElement.h"
#include "uikit/tiles/CTilesWndProvider.h"
#include "uikit/tiles/CStaticNotifyCtrl.h"
#include "uikit/tiles/CTileClipboardData.h"
#include "uikit/tiles/CTileDropSource.h"
#include "uikit/tiles/CTilesDrawingHelper.h"
#include "uikit/tiles/TilesMessages.h"

using orvel::ui::Point;
using orvel::ui::Rect;
using orvel::ui::Size;
namespace tiles = orvel::tiles;

namespace {

// The pictures of this library by DPI band (96, 120, 144, above 144).
constexpr unsigned kCheckedMarkImages[4] = {5006, 5009, 5010, 5007};
// The tables in this block are indexed by int(BandOf(m_fDpi)), so they must keep one entry per
// band, in band order.
constexpr unsigned kEditButtonImages[4] = {5002, 5003, 5004, 5005};
// The triangle of a selected tile grows with the DPI band.
constexpr float kCheckScale[4] = {1.0f, 1.25f, 1.5f, 2.0f};
// Where the edit button sits: its top right corner this far from the tile's.
constexpr int kEditButtonRight = 8;
constexpr int kEditButtonTop = 6;

// The comparisons are strict, so rectangles that only share an edge do not intersect: 0 to 100 and
// 100 to 200 give 100 < 100, which is false. For the same reason the zero rectangle of a hidden
// tile, or a rubber band without width or height, intersects nothing.
bool Intersects(const Rect& a, const Rect& b)
{
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

Rect Intersection(const Rect& a, const Rect& b)
{
    // For rectangles that lie apart the edges come out reversed, such as left 20 and right 10 for
    // 0 to 10 and 20 to 30; these are turned into the zero rectangle.
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return r.IsEmpty() ? Rect{} : r;
}

QString Lower(const std::wstring& text)
{
    return orvel::ui::ToQString(text).toLower();
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    return QString::compare(orvel::ui::ToQString(a), orvel::ui::ToQString(b), Qt::CaseInsensitive) == 0;
}

QColor WithAlpha(orvel::ui::Color color, int alpha)
{
    QColor c = orvel::ui::ToQColor(color);
    c.setAlpha(std::clamp(alpha, 0, 255));
    return c;
}

}  // namespace

// m_spLife is a shared cell that holds a plain pointer to this window and does not own it. The
// destructor sets the cell to null, so a holder of the shared pointer must read the pointer anew
// at each use instead of keeping a copy of it.
CTilesWnd::CTilesWnd(QWidget* parent)
    : CScrollWnd(parent),
      m_clrBack(orvel::ui::ColorFromRef(0xFF0000)),
      m_clrText(orvel::ui::ColorFromRef(0xFF0000)),
      m_clrDragSelection(orvel::ui::ColorFromRef(0xFF8000)),
      m_spLife(std::make_shared<CTilesWnd*>(this))
{
    // Qt does not clear the background of an opaque widget, so OnDraw must cover the whole area
    // itself at each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking Qt sends move events only while a button is held, and the hover logic in
    // OnMouseMove would get nothing to work with.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    // Assistive tools reach the grid's provider only while the switch is on.
    orvel::ui::SetAccessibleRoot(this, [this]() -> std::shared_ptr<orvel::ui::IAccessibleElement> {
        return CTilesAccessibleElement::ForGrid(GetUIAProvider(orvel::tiles::kUiaRootObjectId));
    });
}

std::shared_ptr<CTilesWndProvider> CTilesWnd::GetUIAProvider(int objectId)
{
    if (!m_bUIAEnabled || objectId != orvel::tiles::kUiaRootObjectId)
        return nullptr;
    // Made on the first request and then reused, so that there is a single provider for the
    // destructor to disconnect. Turning the switch off hides it from new requests but does not
    // destroy it.
    if (!m_spUIAProvider)
        m_spUIAProvider = std::make_shared<CTilesWndProvider>(this);
    return m_spUIAProvider;
}

CTilesWnd::~CTilesWnd()
{
    // Every provider a client still holds sees the grid gone.
    *m_spLife = nullptr;
    // Disconnect comes before reset because clients may share ownership; reset gives up just this
    // window's share.
    if (m_spUIAProvider)
        m_spUIAProvider->Disconnect();
    m_spUIAProvider.reset();
    // The callback set in the constructor captures this window, so it has to go before the object
    // does.
    orvel::ui::SetAccessibleRoot(this, nullptr);
    // A window destroyed during a rubber band would otherwise leave the cursor confined. The
    // capture test leaves another window's capture and confinement alone.
    if (orvel::ui::GetCapture() == this) {
        orvel::ui::ClipCursor(std::nullopt);
        orvel::ui::ReleaseCapture();
    }
    m_pEditButton.reset();
    m_tiles.clear();
}

// There is nothing to register: InitWindow puts the class name on each window as it is set up.
bool CTilesWnd::RegisterWindowClass()
{
    return true;
}

bool CTilesWnd::Create(unsigned, const std::wstring& windowName, unsigned style, const Rect& rect, QWidget* parent,
                       unsigned id)
{
    try {
        if (parent && parent != parentWidget())
            setParent(parent);
        setWindowTitle(orvel::ui::ToQString(windowName));
        setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
        m_nStyle = style;
        InitWindow(id);
        return HasWindow();
    }
    ORVEL_CATCH_ALL(false)
}

void CTilesWnd::SubclassWindow(unsigned id)
{
    try {
        InitWindow(id);
    }
    ORVEL_CATCH_ALL()
}

// The order matters. The id and class name are set before create() makes the native window, and
// PreSubclassWindow comes last because Init and CreateDirect2DResources return early without that
// window. Both Create and SubclassWindow go through here.
void CTilesWnd::InitWindow(unsigned id)
{
    orvel::ui::SetControlId(this, int(id));
    orvel::ui::SetWindowClass(this, kWindowClass);
    create();
    PreSubclassWindow();
}

bool CTilesWnd::HasWindow() const
{
    return orvel::ui::HasNativeWindow(this);
}

void CTilesWnd::LogInvalidWindow(const char* operation) const
{
    orvel::log::Write(orvel::log::Error, std::string("CTilesWnd::") + operation + " - invalid window");
}

bool CTilesWnd::CheckWindow(const char* operation) const
{
    if (HasWindow())
        return true;
    LogInvalidWindow(operation);
    return false;
}

// The child controls are not made here but when the posted kWmTilesInit arrives in
// OnPostedMessage, that is, after this setup has returned to the event loop. Until then
// m_pEditButton is null and the tooltip is not created, so code that uses them has to test for
// that.
void CTilesWnd::PreSubclassWindow()
{
    Init();
    CreateDirect2DResources();
    orvel::ui::Post(GetWindowId(), tiles::kWmTilesInit, 0);
}

void CTilesWnd::Init()
{
    if (!CheckWindow("Init"))
        return;
    SetScrollSizes(Size{0, 0});
    // resizeEvent does no layout until this flag is set, so size events during setup change
    // nothing.
    m_bInitialised = true;
}

// The brushes are colour and alpha pairs that are applied when painting. Their presence matters as
// well: SetSelectionColor and SetFocusColor do nothing until they exist, and the selection drawing
// is skipped without them. The old values are dropped first, so calling this again brings back the
// default colours.
bool CTilesWnd::CreateDirect2DResources()
{
    if (!CheckWindow("CreateDirect2DResources"))
        return false;
    DestroyDirect2DResources();
    m_selectionBrush = std::make_pair(orvel::ui::ColorFromRef(0x3FA984), 255);
    m_focusBrush = std::make_pair(orvel::ui::ColorFromRef(0xFFFFFF), 192);
    // The triangle's size is fixed here. A later SetSelectionCheckWidth changes just the width
    // used to position it in DrawSelectionCheckBox, until this runs again.
    m_fGeometryCheckWidth = m_fSelectionCheckWidth;
    return true;
}

void CTilesWnd::DestroyDirect2DResources()
{
    if (!CheckWindow("DestroyDirect2DResources"))
        return;
    m_selectionBrush.reset();
    m_focusBrush.reset();
    m_fGeometryCheckWidth.reset();
}

// Each part tests whether it already exists, so a second init message creates nothing twice. The
// button starts with an empty rectangle and the tooltip with empty text; DrawEditButton and
// OnMouseMove fill them in later.
void CTilesWnd::CreateChildren()
{
    if (!m_pEditButton) {
        m_pEditButton = std::make_unique<CStaticNotifyCtrl>();
        m_pEditButton->Create(std::wstring(), 0, Rect{}, this, tiles::kEditButtonId);
    }
    if (!m_toolTip.IsCreated() && m_toolTip.Create(this)) {
        m_toolTip.SetMaxTipWidth(kMaxTipWidth);
        m_toolTip.SetToolText(std::wstring());
        m_toolTip.SetToolRect(Rect{});
        m_toolTip.Activate(true);
    }
}

// ---- settings ----------------------------------------------------------------

int CTilesWnd::Scaled(int value) const
{
    return orvel::ui::Scale(value, m_fDpi);
}

float CTilesWnd::ScaledF(float value) const
{
    // Adding 0.5 before floor rounds to whole pixels: 13 at 120 DPI is 16.25 and gives 16, and 1.5
    // at 96 DPI gives 2.
    return std::floor(value * m_fDpi / 96.0f + 0.5f);
}

void CTilesWnd::SetTileSize(const Size& size)
{
    if (!CheckWindow("SetTileSize"))
        return;
    m_sizeTile = size;
    RecalcLayout();
}

void CTilesWnd::SetTileGaps(const Size& gaps)
{
    if (!CheckWindow("SetTileGaps"))
        return;
    m_sizeGaps = gaps;
    RecalcLayout();
}

void CTilesWnd::SetMinColumnsCount(unsigned count)
{
    if (!CheckWindow("SetMinColumnsCount"))
        return;
    // The limit keeps the cast from turning a count above 0x7FFFFFFF into a negative number of
    // columns.
    m_nMinColumnsCount = int(std::min<unsigned>(count, 0x7FFFFFFF));
    RecalcLayout();
}

void CTilesWnd::SetBackColor(orvel::ui::Color color, bool redraw)
{
    if (!CheckWindow("SetBackColor"))
        return;
    if (color == m_clrBack)
        return;
    m_clrBack = color;
    if (redraw)
        RedrawControl();
}

void CTilesWnd::SetTextColor(orvel::ui::Color color, bool redraw)
{
    if (color == m_clrText)
        return;
    m_clrText = color;
    if (redraw)
        RedrawControl();
}

void CTilesWnd::SetFontFamilyName(const std::wstring& family)
{
    if (!CheckWindow("SetFontFamilyName"))
        return;
    m_strFontFamilyName = family;
    RedrawControl();
}

void CTilesWnd::SetFontSize(float size)
{
    if (!CheckWindow("SetFontSize"))
        return;
    m_fFontSize = size;
    RedrawControl();
}

// The base size is multiplied by the scale alone; the DPI is applied when the text is drawn. A
// scale of 1.5 stores 19.5, which ScaledF turns into 29 pixels at 144 DPI.
void CTilesWnd::UpdateFontSize(float scale)
{
    SetFontSize(13.0f * scale);
}

void CTilesWnd::SetTextMargin(int margin)
{
    // This asks for no repaint, so the new margin shows when the grid is next painted.
    m_nTextMargin = margin;
}

void CTilesWnd::EnableSelection(bool enable)
{
    if (!CheckWindow("EnableSelection"))
        return;
    // Clearing goes through UnselectAll, so the parent gets a message for each tile that was
    // selected. Without it tiles would keep a selection that is no longer drawn but still counted.
    if (!enable)
        UnselectAll();
    m_bSelectionEnabled = enable;
    RedrawControl();
}

void CTilesWnd::EnableHighlight(bool enable)
{
    if (!CheckWindow("EnableHighlight"))
        return;
    m_bHighlightEnabled = enable;
    RedrawControl();
}

void CTilesWnd::EnableEditButton(bool enable)
{
    if (!CheckWindow("EnableEditButton"))
        return;
    m_bEditButtonEnabled = enable;
    RedrawControl();
}

void CTilesWnd::SetSelectionColor(orvel::ui::Color color, int alpha, bool redraw)
{
    if (!CheckWindow("SetSelectionColor"))
        return;
    if (!m_selectionBrush)
        return;
    m_selectionBrush = std::make_pair(color, std::clamp(alpha, 0, 255));
    if (redraw)
        RedrawControl();
}

void CTilesWnd::SetFocusColor(orvel::ui::Color color, int alpha)
{
    if (!CheckWindow("SetFocusColor"))
        return;
    if (!m_focusBrush)
        return;
    m_focusBrush = std::make_pair(color, std::clamp(alpha, 0, 255));
    RedrawControl();
}

std::optional<std::pair<orvel::ui::Color, int>> CTilesWnd::GetSelectionBrush() const
{
    return m_selectionBrush;
}

std::optional<std::pair<orvel::ui::Color, int>> CTilesWnd::GetFocusBrush() const
{
    return m_focusBrush;
}

void CTilesWnd::SetSelectionStrokeWidth(float width)
{
    if (!CheckWindow("SetSelectionStrokeWidth"))
        return;
    m_fSelectionStrokeWidth = width;
    RedrawControl();
}

void CTilesWnd::SetSelectionCheckWidth(float width)
{
    if (!CheckWindow("SetSelectionCheckWidth"))
        return;
    m_fSelectionCheckWidth = width;
    RedrawControl();
}

void CTilesWnd::SetCheckedMarkMargin(float margin)
{
    if (!CheckWindow("SetCheckedMarkMargin"))
        return;
    m_fCheckedMarkMargin = margin;
    RedrawControl();
}

void CTilesWnd::SetMoreButtonTopMargin(float margin)
{
    if (!CheckWindow("SetMoreButtonTopMargin"))
        return;
    m_fMoreButtonTopMargin = margin;
    RedrawControl();
}

void CTilesWnd::SetMoreButtonRightMargin(float margin)
{
    if (!CheckWindow("SetMoreButtonRightMargin"))
        return;
    m_fMoreButtonRightMargin = margin;
    RedrawControl();
}

void CTilesWnd::SetDragSelectionColor(orvel::ui::Color color, std::uint8_t alpha)
{
    m_clrDragSelection = color;
    m_nDragSelectionAlpha = alpha;
}

void CTilesWnd::RedrawControl()
{
    if (!CheckWindow("RedrawControl"))
        return;
    // update() only schedules a paint, so several setters called in a row end in one repaint.
    if (m_bRedraw && isVisible())
        update();
}

void CTilesWnd::RecalcLayout()
{
    try {
        if (!CheckWindow("RecalcLayout"))
            return;
        // While redraw is off the tile rectangles are not updated either, so a RecalcLayout is
        // needed once it is on again, as in SortAlphabetically.
        if (!m_bRedraw)
            return;
        // The rectangles give the content's height; the bars it brings change
        // the client width and maybe the position, so the rectangles follow once more.
        UpdateTileRects();
        UpdateScrollBars();
        UpdateTileRects();
        RedrawControl();
    }
    ORVEL_CATCH_ALL()
}

std::intptr_t CTilesWnd::SendMessageToParent(unsigned message, unsigned wParam, std::intptr_t lParam)
{
    if (!CheckWindow("SendMessageToParent"))
        return 0;
    // The answer is written into a local, so the parent has handled the message by the time this
    // returns. It stays 0 if nobody writes it.
    std::intptr_t result = 0;
    orvel::ui::SendToParent(this, message, wParam, lParam, &result);
    return result;
}

// ---- the list ----------------------------------------------------------------

bool CTilesWnd::PassesFilter(const CTile& tile) const
{
    // The stored filter is already in lower case, so only the name is converted here. The filter
    // may match anywhere in the name: "om" finds "Room 3". An empty filter lets every tile pass.
    return m_strTileNameFilter.empty() || Lower(tile.GetName()).contains(orvel::ui::ToQString(m_strTileNameFilter));
}

void CTilesWnd::ApplyFilter(CTile& tile)
{
    if (PassesFilter(tile)) {
        tile.SetVisible(true);
        return;
    }
    tile.SetVisible(false);
    // A tile that is filtered out also loses its selection, so that a later action on the selected
    // tiles does not hit one the user can no longer see. The parent gets no message about this.
    tile.SetSelected(false);
}

void CTilesWnd::SetTileNameFilter(const std::wstring& filter)
{
    try {
        // The comparison ignores case, so changing "ab" to "AB" leaves the list and layout alone.
        if (EqualNoCase(filter, m_strTileNameFilter))
            return;
        m_strTileNameFilter = orvel::ui::FromQString(orvel::ui::ToQString(filter).toLower());
        for (const auto& tile : m_tiles)
            ApplyFilter(*tile);
        // The visible flags are set even before the window exists; the layout waits until there is
        // one.
        if (HasWindow())
            RecalcLayout();
    }
    ORVEL_CATCH_ALL()
}

void CTilesWnd::RemoveDefaultFlags()
{
    if (!CheckWindow("RemoveDefaultFlags"))
        return;
    for (const auto& tile : m_tiles)
        tile->SetDefault(false);
}

bool CTilesWnd::HasDefaultTile() const
{
    if (!CheckWindow("HasDefaultTile"))
        return false;
    // Looking at the first tile is enough, because AddTile, UpdateTile and SortTilesByName move
    // the default tile to the front.
    return !m_tiles.empty() && m_tiles.front()->IsDefault();
}

// A null tile is ignored, and so is one whose id is already listed if `skipIfIdExists` is set.
// Without that flag duplicate ids can stand in the list, and the searches by id then find the
// first. Unlike UpdateTile and the remove methods, this sends no kWmTilesChanged.
void CTilesWnd::AddTile(std::shared_ptr<CTile> tile, bool skipIfIdExists)
{
    try {
        if (!CheckWindow("AddTile") || !tile)
            return;
        if (skipIfIdExists) {
            const auto id = tile->GetID();
            if (std::any_of(m_tiles.begin(), m_tiles.end(), [&](const auto& t) { return t->GetID() == id; }))
                return;
        }
        if (tile->IsDefault()) {
            RemoveDefaultFlags();
            // RemoveDefaultFlags clears the flag on the whole list, so it is set again in case
            // this same object is already in it.
            tile->SetDefault(true);
            m_tiles.push_front(tile);
        } else {
            m_tiles.push_back(tile);
        }
        ApplyFilter(*tile);
        RecalcLayout();
    }
    ORVEL_CATCH_ALL()
}

void CTilesWnd::UpdateTile(const std::wstring& id, const std::wstring& name, bool isDefault)
{
    try {
        if (!CheckWindow("UpdateTile"))
            return;
        const auto found = std::find_if(m_tiles.begin(), m_tiles.end(), [&](const auto& t) { return t->GetID() == id; });
        if (found != m_tiles.end()) {
            const auto tile = *found;
            tile->SetName(name);
            tile->SetDefault(isDefault);
            ApplyFilter(*tile);
            // A tile that becomes the default takes the flag from the others and moves to the
            // front, which keeps the order HasDefaultTile relies on. splice relinks the list node,
            // so the tile is not copied and no other tile moves relative to its neighbours.
            if (isDefault && found != m_tiles.begin()) {
                RemoveDefaultFlags();
                tile->SetDefault(true);
                m_tiles.splice(m_tiles.begin(), m_tiles, found);
            }
        }
        // Layout and message follow even if the id was not found.
        RecalcLayout();
        SendMessageToParent(tiles::kWmTilesChanged, orvel::ui::LowWord(unsigned(orvel::ui::GetControlId(this))), 0);
    }
    ORVEL_CATCH_ALL()
}

void CTilesWnd::RemoveTileAt(std::list<std::shared_ptr<CTile>>::iterator where)
{
    // This copy keeps the tile alive while the parent handles the raw pointer, and it is what the
    // list is searched for afterwards. The iterator passed in must not be used after the message,
    // since the parent may have changed the list.
    const auto tile = *where;
    const unsigned id = orvel::ui::LowWord(unsigned(orvel::ui::GetControlId(this)));
    SendMessageToParent(tiles::kWmTileRemoving, id, reinterpret_cast<std::intptr_t>(tile.get()));
    // Found again: the parent is asked not to change the list meanwhile, but a list must not break if it does.
    const auto again = std::find(m_tiles.begin(), m_tiles.end(), tile);
    if (again != m_tiles.end())
        m_tiles.erase(again);
}

void CTilesWnd::RemoveTile(const std::wstring& id)
{
    try {
        if (!CheckWindow("RemoveTile"))
            return;
        const auto found = std::find_if(m_tiles.begin(), m_tiles.end(), [&](const auto& t) { return t->GetID() == id; });
        if (found == m_tiles.end())
            return;
        RemoveTileAt(found);
        RecalcLayout();
        SendMessageToParent(tiles::kWmTilesChanged, orvel::ui::LowWord(unsigned(orvel::ui::GetControlId(this))), 0);
    }
    ORVEL_CATCH_ALL()
}

// Both have to match, the name without regard to case and the address exactly. If several tiles
// match, the first in list order goes. The layout and kWmTilesChanged come after the erase, so the
// parent sees the finished list.
void CTilesWnd::RemoveTile(const std::wstring& name, std::uint32_t ipv4)
{
    try {
        if (!CheckWindow("RemoveTile"))
            return;
        const auto found = std::find_if(m_tiles.begin(), m_tiles.end(), [&](const auto& t) {
            return t->GetIPv4Address() == ipv4 && EqualNoCase(t->GetName(), name);
        });
        if (found == m_tiles.end())
            return;
        RemoveTileAt(found);
        RecalcLayout();
        SendMessageToParent(tiles::kWmTilesChanged, orvel::ui::LowWord(unsigned(orvel::ui::GetControlId(this))), 0);
    }
    ORVEL_CATCH_ALL()
}

void CTilesWnd::RemoveTile(int uniqueId)
{
    try {
        if (!CheckWindow("RemoveTile"))
            return;
        const auto found = std::find_if(m_tiles.begin(), m_tiles.end(),
                                        [&](const auto& t) { return t->GetUniqueID() == uniqueId; });
        if (found == m_tiles.end())
            return;
        RemoveTileAt(found);
        RecalcLayout();
        SendMessageToParent(tiles::kWmTilesChanged, orvel::ui::LowWord(unsigned(orvel::ui::GetControlId(this))), 0);
    }
    ORVEL_CATCH_ALL()
}

// The tiles go at once, without a kWmTileRemoving for each; the parent gets a single
// kWmTilesChanged.
void CTilesWnd::RemoveAllTiles()
{
    try {
        if (!CheckWindow("RemoveAllTiles"))
            return;
        m_tiles.clear();
        RecalcLayout();
        SendMessageToParent(tiles::kWmTilesChanged, orvel::ui::LowWord(unsigned(orvel::ui::GetControlId(this))), 0);
    }
    ORVEL_CATCH_ALL()
}

void CTilesWnd::RemoveSelectedTiles()
{
    try {
        if (!CheckWindow("RemoveSelectedTiles"))
            return;
        // The tiles are collected first because RemoveTileAt erases from the list and lets the
        // parent act in between, which would upset a running loop. Each one is then searched for
        // again and skipped if it has gone meanwhile. Protected tiles stay, and the layout and the
        // change message come once at the end.
        std::vector<std::shared_ptr<CTile>> doomed;
        for (const auto& tile : m_tiles) {
            if (tile->IsSelected() && !tile->IsProtectedForDelete())
                doomed.push_back(tile);
        }
        for (const auto& tile : doomed) {
            const auto found = std::find(m_tiles.begin(), m_tiles.end(), tile);
            if (found != m_tiles.end())
                RemoveTileAt(found);
        }
        RecalcLayout();
        SendMessageToParent(tiles::kWmTilesChanged, orvel::ui::LowWord(unsigned(orvel::ui::GetControlId(this))), 0);
    }
    ORVEL_CATCH_ALL()
}

void CTilesWnd::UnselectAll()
{
    try {
        if (!CheckWindow("UnselectAll"))
            return;
        const unsigned id = orvel::ui::LowWord(unsigned(orvel::ui::GetControlId(this)));
        for (const auto& tile : GetTilesList()) {
            if (!tile->IsSelected())
                continue;
            // The state changes before the message goes out, so a parent that counts the selected
            // tiles while handling it gets the new number.
            tile->SetSelected(false);
            SendMessageToParent(tiles::kWmTileSelectionChanged, id, reinterpret_cast<std::intptr_t>(tile.get()));
        }
    }
    ORVEL_CATCH_ALL()
}

// Used to set the state from code: unlike a click it sends the parent no message and asks for no
// repaint. An unknown id does nothing.
void CTilesWnd::SelectTile(int uniqueId, bool selected)
{
    for (const auto& tile : m_tiles) {
        if (tile->GetUniqueID() == uniqueId) {
            tile->SetSelected(selected);
            return;
        }
    }
}

void CTilesWnd::SortTilesByName()
{
    try {
        if (!CheckWindow("SortTilesByName"))
            return;
        // With two tiles and the default one in front there is no order to change, as the default
        // tile stays first whatever its name.
        if (m_tiles.size() < 2 || (m_tiles.size() == 2 && m_tiles.front()->IsDefault()))
            return;
        // std::list::sort is a stable merge sort.
        m_tiles.sort([](const auto& a, const auto& b) {
            return QString::compare(orvel::ui::ToQString(a->GetName()), orvel::ui::ToQString(b->GetName()),
                                    Qt::CaseInsensitive) < 0;
        });
        // The sort treats the default tile like the others, so it is moved back to the front
        // afterwards. With "b" as default, the names a, b, c end up as b, a, c.
        const auto def = std::find_if(m_tiles.begin(), m_tiles.end(), [](const auto& t) { return t->IsDefault(); });
        if (def != m_tiles.end())
            m_tiles.splice(m_tiles.begin(), m_tiles, def);
        RedrawControl();
    }
    ORVEL_CATCH_ALL()
}

void CTilesWnd::SortAlphabetically()
{
    // With redraw off, SortTilesByName cannot paint the new order with the old rectangles. The
    // sort itself changes no rectangles; the RecalcLayout at the end does that.
    SetRedraw(false);
    SortTilesByName();
    SetRedraw(true);
    RecalcLayout();
}

void CTilesWnd::EnsureTileVisible(const std::shared_ptr<CTile>& tile)
{
    try {
        if (!CheckWindow("EnsureTileVisible"))
            return;
        if (!tile) {
            orvel::log::Write(orvel::log::Error, "CTilesWnd::EnsureTileVisible - invalid spTile");
            return;
        }
        // The rectangle is relative to the visible area, so its overhang is the distance to
        // scroll. A top of -30 scrolls by -30; a bottom of 640 in a client height of 600 with a
        // gap of 10 scrolls by 50, which leaves the gap below the tile. A hidden tile has the zero
        // rectangle and causes no scroll. The base OnScrollBy is called directly, so the layout
        // runs once, at the end.
        const Rect rect = tile->GetRect();
        const Rect client = ClientArea();
        if (rect.top < 0)
            CScrollWnd::OnScrollBy(Size{0, rect.top}, true);
        else if (rect.bottom > client.bottom)
            CScrollWnd::OnScrollBy(Size{0, rect.bottom + Scaled(m_sizeGaps.cy) - client.bottom}, true);
        else
            return;
        RecalcLayout();
    }
    ORVEL_CATCH_ALL()
}

void CTilesWnd::EnsureLastTileVisible()
{
    if (!m_tiles.empty())
        EnsureTileVisible(m_tiles.back());
}

// `out` is left untouched if the id is not found, so the caller should pass in an empty pointer
// and test it afterwards.
void CTilesWnd::GetTile(const std::wstring& id, std::shared_ptr<CTile>& out) const
{
    if (!CheckWindow("GetTile"))
        return;
    for (const auto& tile : m_tiles) {
        if (tile->GetID() == id) {
            out = tile;
            return;
        }
    }
}

bool CTilesWnd::GetFirstTile(std::shared_ptr<CTile>& out) const
{
    if (m_tiles.empty())
        return false;
    out = m_tiles.front();
    return true;
}

unsigned CTilesWnd::GetVisibleTilesCount() const
{
    return unsigned(std::count_if(m_tiles.begin(), m_tiles.end(), [](const auto& t) { return t->IsVisible(); }));
}

unsigned CTilesWnd::GetSelectedTilesCount() const
{
    if (!CheckWindow("GetSelectedTilesCount"))
        return 0;
    return unsigned(std::count_if(m_tiles.begin(), m_tiles.end(), [](const auto& t) { return t->IsSelected(); }));
}

std::wstring CTilesWnd::GetFirstSelectedTileName() const
{
    if (!CheckWindow("GetFirstSelectedTileName"))
        return {};
    for (const auto& tile : m_tiles) {
        if (tile->IsSelected())
            return tile->GetName();
    }
    return {};
}

bool CTilesWnd::IsDefaultTileSelected() const
{
    if (!CheckWindow("IsDefaultTileSelected"))
        return false;
    const auto def = std::find_if(m_tiles.begin(), m_tiles.end(), [](const auto& t) { return t->IsDefault(); });
    return def != m_tiles.end() && (*def)->IsSelected();
}

bool CTilesWnd::IsProtectedForDeletionSelected() const
{
    if (!CheckWindow("IsProtectedForDeletionSelected"))
        return false;
    return std::any_of(m_tiles.begin(), m_tiles.end(),
                       [](const auto& t) { return t->IsSelected() && t->IsProtectedForDelete(); });
}

bool CTilesWnd::TileExists(const std::wstring& name, std::uint32_t ipv4) const
{
    return std::any_of(m_tiles.begin(), m_tiles.end(),
                       [&](const auto& t) { return t->GetIPv4Address() == ipv4 && EqualNoCase(t->GetName(), name); });
}

bool CTilesWnd::TileWithNameExists(const std::wstring& name) const
{
    return std::any_of(m_tiles.begin(), m_tiles.end(), [&](const auto& t) { return EqualNoCase(t->GetName(), name); });
}

bool CTilesWnd::TileWithIPv4AddressExists(std::uint32_t ipv4) const
{
    if (!CheckWindow("TileWithIPv4AddressExists"))
        return false;
    return std::any_of(m_tiles.begin(), m_tiles.end(), [&](const auto& t) { return t->GetIPv4Address() == ipv4; });
}

// ---- layout ------------------------------------------------------------------

Rect CTilesWnd::ClientArea() const
{
    const QRect client = ClientRect();
    return Rect{0, 0, std::max(0, client.width()), std::max(0, client.height())};
}

void CTilesWnd::UpdateTileRects()
{
    if (!CheckWindow("UpdateTileRects"))
        return;
    const int tw = Scaled(m_sizeTile.cx), th = Scaled(m_sizeTile.cy);
    const int gw = Scaled(m_sizeGaps.cx), gh = Scaled(m_sizeGaps.cy);
    const Point scroll = GetScrollPosition();
    const Rect client = ClientArea();
    const int x0 = gw - scroll.x;
    int x = x0, y = gh - scroll.y;
    // Tiles are placed left to right in list order. With tiles of 100, gaps of 10 and a client
    // width of 340 they start at 10, 120 and 230; the next x would be 340, and 340 + 100 + 10 is
    // more than 341, so a new row begins. Hidden tiles take no space and get the zero rectangle.
    for (const auto& tile : m_tiles) {
        if (!tile->IsVisible()) {
            tile->SetRect(Rect{});
            continue;
        }
        // The default tile covers two columns and the gap between them: 2 * 100 + 10 = 210, so the
        // tiles in later rows still line up with it.
        const int width = tile->IsDefault() ? 2 * tw + gw : tw;
        const Rect rect{x, y, x + width, y + th};
        tile->SetRect(rect);
        x = rect.right + gw;
        // The test comes after a tile has been placed and asks whether another one of normal width
        // fits, so a row holds at least one tile even in a very narrow window.
        if (x + tw + gw > client.right + 1) {
            x = x0;
            y = rect.bottom + gh;
        }
    }
}

// Works out the content size from the rectangles that UpdateTileRects has just set, so it has to
// run after that method. SetScrollSizes may change the client area, which is why the callers place
// the tiles again afterwards.
void CTilesWnd::UpdateScrollBars()
{
    if (!CheckWindow("UpdateScrollBars"))
        return;
    const int tw = Scaled(m_sizeTile.cx), th = Scaled(m_sizeTile.cy);
    const int gw = Scaled(m_sizeGaps.cx), gh = Scaled(m_sizeGaps.cy);
    (void)th;
    const Point scroll = GetScrollPosition();
    const Rect client = ClientArea();
    // A tile and gap that scale to nothing (or less) leave the minimum column count.
    int columns = tw + gw > 0 ? client.Width() / (tw + gw) : m_nMinColumnsCount;
    columns = std::max(columns, m_nMinColumnsCount);
    // The product is taken in long long because the minimum column count can be as large as
    // 0x7FFFFFFF; the result is then clamped back into int. With three columns of 110 and a gap of
    // 10 the width is 340.
    const long long width = (long long)(tw + gw) * columns + gw;
    int height = gh + scroll.y;
    // Rectangles follow list order, so the last visible tile lies in the lowest row. Adding the
    // scroll position turns its client bottom back into a content height: a bottom of 250, a gap
    // of 10 and a scroll of 300 give 560.
    for (auto it = m_tiles.rbegin(); it != m_tiles.rend(); ++it) {
        if ((*it)->IsVisible()) {
            height = (*it)->GetRect().bottom + gh + scroll.y;
            break;
        }
    }
    SetScrollSizes(Size{int(std::clamp<long long>(width, 0, 0x7FFFFFFF)), std::max(0, height)});
}

Size CTilesWnd::GetMinTrackingSize() const
{
    try {
        if (!CheckWindow("GetMinTrackingSize"))
            return Size{};
        // Without a minimum column count there is no minimum size; the test also keeps the
        // division below from dividing by zero.
        if (m_nMinColumnsCount < 1)
            return Size{};
        // The DPI comes from the main window's monitor and not from m_fDpi, so the sizes are
        // scaled here directly instead of through Scaled().
        const float dpi = orvel::ui::GetWindowMonitorDpi(orvel::ui::GetMainWindow());
        const int tw = orvel::ui::Scale(m_sizeTile.cx, dpi), th = orvel::ui::Scale(m_sizeTile.cy, dpi);
        const int gw = orvel::ui::Scale(m_sizeGaps.cx, dpi), gh = orvel::ui::Scale(m_sizeGaps.cy, dpi);
        int width = (tw + gw) * m_nMinColumnsCount + gw + 1;
        if (m_nStyle & tiles::kWsBorder)
            width += 2 * orvel::ui::GetSystemMetric(orvel::ui::SystemMetric::CyBorder);
        // Rounds up to whole rows: 7 tiles in 3 columns give (7 + 2) / 3 = 3. Filtered tiles count
        // as well. If the rows are higher than the client area, room for a vertical scroll bar is
        // added to the width.
        const int rows = int((m_tiles.size() + std::size_t(m_nMinColumnsCount) - 1) / std::size_t(m_nMinColumnsCount));
        if (rows * (th + gh) + gh > ClientArea().Height())
            width += orvel::ui::GetSystemMetric(orvel::ui::SystemMetric::CxVScroll);
        if (!m_tiles.empty() && m_tiles.front()->IsDefault())
            width += gw;
        const int height = orvel::ui::GetSystemMetric(orvel::ui::SystemMetric::CyHScroll) + th + 2 * gh;
        return Size{width, height};
    }
    ORVEL_CATCH_ALL(Size{})
}

std::shared_ptr<CTile> CTilesWnd::HitTest(const Point& point) const
{
    if (!CheckWindow("HitTest"))
        return nullptr;
    const Rect client = ClientArea();
    for (const auto& tile : m_tiles) {
        // The tile is cut to the client area first, because a captured mouse can report points
        // outside the window, where a tile scrolled partly out of view must not be hit. A point in
        // a gap between tiles finds nothing.
        if (tile->IsVisible() && Intersection(tile->GetRect(), client).Contains(point))
            return tile;
    }
    return nullptr;
}

bool CTilesWnd::OnScrollBy(Size scroll, bool doScroll)
{
    const bool scrolled = CScrollWnd::OnScrollBy(scroll, doScroll);
    // The tiles follow the new position.
    if (scrolled && doScroll && HasWindow())
        RecalcLayout();
    return scrolled;
}

void CTilesWnd::resizeEvent(QResizeEvent* event)
{
    CScrollWnd::resizeEvent(event);
    try {
        if (!HasWindow() || !m_bInitialised)
            return;
        // The same three steps as in RecalcLayout but without its m_bRedraw test, so the
        // rectangles follow the window size even while redraw is off.
        UpdateTileRects();
        UpdateScrollBars();
        UpdateTileRects();
    }
    ORVEL_CATCH_ALL()
}

void CTilesWnd::wheelEvent(QWheelEvent* event)
{
    // The scroll itself relayouts (OnScrollBy).
    CScrollWnd::wheelEvent(event);
}

// ---- painting ----------------------------------------------------------------

void CTilesWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnDraw(&painter);
}

// Paints from back to front: background, tiles with their captions and marks, then the rubber band
// over them. Tiles outside the client area are skipped. If DrawTile fails for one tile, the rest
// of the paint is dropped and the result is false.
bool CTilesWnd::OnDraw(QPainter* target)
{
    try {
        if (!target)
            return false;
        if (!CheckWindow("DrawBackground"))
            return false;
        const Rect client = ClientArea();
        // Areas of opaque tiles are cut out of the background so that they are not filled twice.
        // The region starts from the full widget rectangle, as Qt clears nothing beforehand.
        QRegion background(rect());
        for (const auto& tile : GetTilesList()) {
            const Rect& r = tile->GetRect();
            if (tile->IsVisible() && Intersects(r, client) && IsTileOpaque(*tile))
                background -= QRect(r.left, r.top, r.Width(), r.Height());
        }
        for (const QRect& part : background)
            target->fillRect(part, orvel::ui::ToQColor(m_clrBack));
        if (!CheckWindow("DrawTiles"))
            return false;
        for (const auto& tile : GetTilesList()) {
            if (!tile->IsVisible() || !Intersects(tile->GetRect(), client))
                continue;
            const Rect rect = tile->GetRect();
            if (!DrawTile(target, tile, rect))
                return false;
            DrawNameText(target, tile->GetName(), rect);
            // A selected tile gets the frame and the mark; the edit button appears just on a tile
            // under the mouse that does not show as selected and may be edited. The highlight is
            // tested separately, so it draws the frame on a focused tile in either case.
            if (m_bSelectionEnabled && tile->IsSelected()) {
                DrawSelectionRectangle(target, rect);
                DrawSelectionCheckBox(target, rect);
            } else if (tile->IsFocused() && m_bEditButtonEnabled && !tile->IsProtectedForEdit()) {
                DrawEditButton(target, rect);
            }
            if (m_bHighlightEnabled && tile->IsFocused())
                DrawSelectionRectangle(target, rect);
        }
        if (!m_rcDragSelection.IsEmpty()) {
            const Rect& r = m_rcDragSelection;
            target->fillRect(QRect(r.left, r.top, r.Width(), r.Height()),
                             WithAlpha(m_clrDragSelection, m_nDragSelectionAlpha));
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// The answer false means the background is filled beneath the tile. Where the answer is true,
// DrawTile has to cover the whole rectangle, because nothing else paints there.
bool CTilesWnd::IsTileOpaque(const CTile&) const
{
    return false;
}

void CTilesWnd::DrawNameText(QPainter* target, const std::wstring& name, const Rect& rect)
{
    if (!CheckWindow("DrawNameText"))
        return;
    DrawTrimmedText(target, name, rect);
}

void CTilesWnd::DrawTrimmedText(QPainter* target, const std::wstring& text, const Rect& rect)
{
    const TrimmedTextFormat format{Scaled(m_nTextMargin), ScaledF(m_fFontSize), m_strFontFamilyName, m_clrText};
    CTilesDrawingHelper::DrawTrimmedText(target, text, format, rect);
}

void CTilesWnd::DrawSelectionRectangle(QPainter* target, const Rect& rect)
{
    if (!CheckWindow("DrawSelectionRectangle"))
        return;
    if (!target || !m_selectionBrush)
        return;
    const float sw = ScaledF(m_fSelectionStrokeWidth);
    // A pen draws half its width on each side of the line, so the frame is moved in by half the
    // stroke to stay within the tile. For a tile from 0 to 100 and a stroke of 4 the frame runs
    // from 2 to 98, and the ink starts at 0.
    const QRectF frame(rect.left + sw / 2, rect.top + sw / 2, rect.Width() - sw, rect.Height() - sw);
    target->save();
    QPen pen(WithAlpha(m_selectionBrush->first, m_selectionBrush->second));
    pen.setWidthF(sw);
    pen.setJoinStyle(Qt::MiterJoin);
    target->setPen(pen);
    target->setBrush(Qt::NoBrush);
    target->drawRect(frame);
    target->restore();
}

void CTilesWnd::DrawSelectionCheckBox(QPainter* target, const Rect& rect)
{
    if (!CheckWindow("DrawSelectionCheckBox"))
        return;
    if (!target || !m_selectionBrush || !m_fGeometryCheckWidth)
        return;
    const float sw = ScaledF(m_fSelectionStrokeWidth);
    const qreal right = rect.right - sw / 2, top = rect.top + sw / 2;
    // The triangle as it was made with the window, moved by the current width
    // and grown about the tile's top right corner by the DPI band.
    const qreal made = *m_fGeometryCheckWidth, now = m_fSelectionCheckWidth;
    const qreal s = kCheckScale[int(orvel::ui::BandOf(m_fDpi))];
    // With a width of 30 both made and current, and a scale of 1, the corners are the tile's top
    // right corner, the point 30 below it and the point 30 to its left. A scale of 1.5 makes both
    // distances 45. If the current width is 40 while the triangle was made with 30, it keeps its
    // size and shifts 10 to the left before scaling.
    const auto place = [&](qreal x, qreal y) {
        const QPointF moved(x + right - now, y + top);
        return QPointF(right + s * (moved.x() - right), top + s * (moved.y() - top));
    };
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(place(made, 0));
    path.lineTo(place(made, made));
    path.lineTo(place(0, 0));
    path.closeSubpath();
    const QColor color = WithAlpha(m_selectionBrush->first, m_selectionBrush->second);
    target->save();
    target->setRenderHint(QPainter::Antialiasing, true);
    target->setPen(QPen(color, 1.0));
    target->setBrush(color);
    target->drawPath(path);
    target->restore();
    // The mark goes over the triangle at its own size; it is not scaled because
    // LoadDpiAwareCheckedMarkBitmap has already picked a picture for the DPI band.
    if (m_checkedMark && !m_checkedMark->isNull()) {
        const qreal m = m_fCheckedMarkMargin;
        target->save();
        target->setRenderHint(QPainter::SmoothPixmapTransform, true);
        target->drawImage(QPointF(right - m - m_checkedMark->width(), top + m), *m_checkedMark);
        target->restore();
    }
}

// Paints the button's picture and lays the child control m_pEditButton over the same spot, so that
// a click there arrives as kWmCommand and not as a click on the tile. The offsets are plain
// pixels: with a right edge of 200 and a picture 24 wide, it runs from 168 to 192.
// RemoveFocusFlags hides the control again.
void CTilesWnd::DrawEditButton(QPainter* target, const Rect& rect)
{
    if (!CheckWindow("DrawEditButton"))
        return;
    if (!target || !m_editButton || m_editButton->isNull())
        return;
    const int w = m_editButton->width(), h = m_editButton->height();
    const Rect place{rect.right - kEditButtonRight - w, rect.top + kEditButtonTop, rect.right - kEditButtonRight,
                     rect.top + kEditButtonTop + h};
    target->drawImage(QPoint(place.left, place.top), *m_editButton);
    if (m_pEditButton) {
        const QRect geometry(place.left, place.top, place.Width(), place.Height());
        // This runs inside a paint, so the control is moved or shown only when something differs;
        // otherwise each paint could cause further events.
        if (m_pEditButton->geometry() != geometry)
            m_pEditButton->setGeometry(geometry);
        if (m_pEditButton->isHidden())
            m_pEditButton->show();
    }
}

// ---- bitmaps and DPI ---------------------------------------------------------

bool CTilesWnd::LoadBitmapResource(std::optional<QImage>& slot, unsigned id)
{
    if (!CheckWindow("LoadBitmapResource"))
        return false;
    if (!CTilesDrawingHelper::LoadD2DBitmapFromResource(CTilesDrawingHelper::kModuleRoot, slot, id, L"PNG")) {
        orvel::log::Write(orvel::log::Error, "CTilesWnd::LoadBitmapResource create bitmap failed with 0x80070716");
        return false;
    }
    RedrawControl();
    return true;
}

void CTilesWnd::LoadDpiAwareCheckedMarkBitmap()
{
    if (!CheckWindow("LoadDpiAwareCheckedMarkBitmap"))
        return;
    LoadBitmapResource(m_checkedMark, kCheckedMarkImages[int(orvel::ui::BandOf(m_fDpi))]);
}

void CTilesWnd::LoadDpiAwareEditButtonBitmap()
{
    if (!CheckWindow("LoadDpiAwareEditButtonBitmap"))
        return;
    LoadBitmapResource(m_editButton, kEditButtonImages[int(orvel::ui::BandOf(m_fDpi))]);
}

void CTilesWnd::OnDpiChanged(float dpi)
{
    // The new DPI is stored first because the picture loading and the layout below read m_fDpi.
    m_fDpi = dpi;
    if (m_toolTip.IsCreated())
        m_toolTip.SetFontHeight(int(std::floor(0.5f - 12.0f * dpi / 96.0f)));
    LoadDpiAwareEditButtonBitmap();
    LoadDpiAwareCheckedMarkBitmap();
    RecalcLayout();
}

// ---- messages ----------------------------------------------------------------

std::intptr_t CTilesWnd::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    try {
        switch (message) {
        case tiles::kWmDpiChanged:
            // The new DPI is in the high word of wParam.
            OnDpiChanged(float(orvel::ui::HighWord(wParam)));
            return 0;
        case orvel::ui::kWmTimer:
            OnTimer(unsigned(wParam));
            return 0;
        case orvel::ui::kWmMouseLeave:
            OnMouseLeave();
            return 0;
        case tiles::kWmActivate:
            if (orvel::ui::LowWord(wParam) == tiles::kWaInactive)
                RemoveFocusFlags();
            return 0;
        case tiles::kWmCommand:
            // The low word names the control and the high word what happened to it; a command from
            // elsewhere is ignored and still answered with 0.
            if (orvel::ui::LowWord(wParam) == tiles::kEditButtonId && orvel::ui::HighWord(wParam) == tiles::kStnClicked)
                OnEditButtonClicked();
            return 0;
        default:
            return CScrollWnd::OnMessage(message, wParam, lParam);
        }
    }
    ORVEL_CATCH_ALL(0)
}

void CTilesWnd::OnPostedMessage(unsigned message, std::uintptr_t wParam, std::unique_ptr<orvel::ui::IPayload> payload)
{
    try {
        if (message == tiles::kWmTilesInit) {
            CreateChildren();
            return;
        }
        CScrollWnd::OnPostedMessage(message, wParam, std::move(payload));
    }
    ORVEL_CATCH_ALL()
}

bool CTilesWnd::event(QEvent* event)
{
    // Does for Qt's own deactivation event what kWmActivate does in OnMessage. The base class gets
    // the event as well, even if clearing the flags throws.
    if (event->type() == QEvent::WindowDeactivate) {
        try {
            if (HasWindow())
                RemoveFocusFlags();
        }
        ORVEL_CATCH_ALL(CScrollWnd::event(event))
    }
    return CScrollWnd::event(event);
}

void CTilesWnd::OnEditButtonClicked()
{
    // The command does not say which tile the button belongs to, so the tile is looked up under
    // the cursor when the click is handled. If it is no longer over a tile, the parent hears
    // nothing.
    const Point cursor = orvel::ui::GetCursorPos();
    const auto tile = HitTest(ClientFromScreen(cursor));
    if (tile)
        SendMessageToParent(tiles::kWmTileEditClicked, orvel::ui::LowWord(unsigned(orvel::ui::GetControlId(this))),
                            reinterpret_cast<std::intptr_t>(tile.get()));
}

void CTilesWnd::RemoveFocusFlags()
{
    if (!CheckWindow("RemoveFocusFlags"))
        return;
    for (const auto& tile : m_tiles)
        tile->SetFocused(false);
    // -1 stands for no tile. After the reset the next move over a tile counts as a change, so
    // OnMouseMove gives that tile the focus again.
    m_nHoveredTileId = -1;
    if (m_pEditButton)
        m_pEditButton->hide();
}

// ---- mouse -------------------------------------------------------------------

Point CTilesWnd::ClientFromScreen(Point screen) const
{
    const QPoint local = mapFromGlobal(QPoint(screen.x, screen.y));
    return Point{local.x(), local.y()};
}

Rect CTilesWnd::ScreenFromClient(const Rect& client) const
{
    const QPoint topLeft = mapToGlobal(QPoint(client.left, client.top));
    return Rect{topLeft.x(), topLeft.y(), topLeft.x() + client.Width(), topLeft.y() + client.Height()};
}

void CTilesWnd::mousePressEvent(QMouseEvent* event)
{
    try {
        event->accept();
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint p = event->position().toPoint();
        // Shift and Ctrl have the same effect: the rubber band adds to the selection instead of
        // replacing it.
        OnLButtonDown(Point{p.x(), p.y()}, event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
    }
    ORVEL_CATCH_ALL()
}

void CTilesWnd::mouseMoveEvent(QMouseEvent* event)
{
    try {
        event->accept();
        QPoint p = event->position().toPoint();
        // While a clip is set, the position is taken from the confined screen point and mapped
        // back, so the corner of the band stays within the area that OnLButtonDown set up.
        if (orvel::ui::GetClipCursor()) {
            const QPoint global = event->globalPosition().toPoint();
            const Point confined = orvel::ui::ConfineCursorPos(Point{global.x(), global.y()});
            p = mapFromGlobal(QPoint(confined.x, confined.y));
        }
        OnMouseMove(Point{p.x(), p.y()}, event->buttons() & Qt::LeftButton,
                    event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
    }
    ORVEL_CATCH_ALL()
}

void CTilesWnd::mouseReleaseEvent(QMouseEvent* event)
{
    try {
        event->accept();
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint p = event->position().toPoint();
        OnLButtonUp(Point{p.x(), p.y()});
    }
    ORVEL_CATCH_ALL()
}

// A press on a tile just arms a drag; the selection changes on release in OnLButtonUp, so that a
// drag does not toggle the tile. A press between tiles starts the rubber band if selection is
// enabled.
void CTilesWnd::OnLButtonDown(const Point& point, bool addOnly)
{
    if (const auto tile = HitTest(point)) {
        if (m_bDragEnabled) {
            m_ptDragStart = point;
            m_bDragArmed = true;
        }
        return;
    }
    if (!m_bSelectionEnabled)
        return;
    if (!addOnly)
        UnselectAll();
    // The cursor may leave the client area by the margin on each side. AutoScroll needs this, as
    // it scrolls only while the cursor is above or below the client area.
    Rect area = ClientArea();
    area = Rect{area.left - kRubberBandMargin, area.top - kRubberBandMargin, area.right + kRubberBandMargin,
                area.bottom + kRubberBandMargin};
    orvel::ui::ClipCursor(ScreenFromClient(area));
    orvel::ui::SetCapture(this);
    m_ptAnchor = point;
    m_rcDragSelection = Rect{};
    m_bRubberBandActive = true;
    RedrawControl();
    // The timer drives AutoScroll, so the grid goes on scrolling while the mouse is held still
    // outside it.
    orvel::ui::SetTimer(*this, kRubberBandTimer, kRubberBandPeriod);
}

void CTilesWnd::OnMouseMove(const Point& point, bool leftButton, bool addOnly)
{
    // The leave message is asked for again after each leave, since OnMouseLeave resets the flag.
    if (!m_bMouseTracking)
        m_bMouseTracking = orvel::ui::TrackMouseLeave(*this, this);

    const auto tile = HitTest(point);
    const int id = tile ? tile->GetUniqueID() : -1;
    // The focus, tooltip and hover timer are touched only when the mouse goes to another tile or
    // off the tiles, not at each move. RemoveFocusFlags sets the hovered id to -1, so the new id
    // has to be stored after it. Stopping the old timer makes the hover time count from the moment
    // the new tile was entered.
    if (id != m_nHoveredTileId) {
        RemoveFocusFlags();
        if (m_bHoverZoomEnabled)
            orvel::ui::KillTimer(*this, kHoverTimer);
        m_nHoveredTileId = id;
        if (tile) {
            tile->SetFocused(true);
            if (std::size_t(orvel::ui::ToQString(tile->GetName()).size()) > kMaxTipTextLength) {
                orvel::log::Write(orvel::log::Error,
                                  "CTilesWnd::OnMouseMove - strName exceeds MAX_TIP_TEXT_LENGTH characters");
                return;
            }
            m_toolTip.SetToolText(tile->GetName());
            m_toolTip.SetToolRect(tile->GetRect());
            if (m_bHoverZoomEnabled)
                orvel::ui::SetTimer(*this, kHoverTimer, m_nHoverZoomTime);
        }
        if (isVisible())
            update();
    }

    if (!leftButton)
        return;
    if (m_bRubberBandActive) {
        UpdateRubberBandSelection(point, addOnly);
    } else if (m_bDragArmed) {
        // A small slip of the hand during a click is not a drag: with a system distance of 4, a
        // move of 4 pixels does nothing and one of 5 starts it, in either direction.
        const int dx = std::abs(point.x - m_ptDragStart.x), dy = std::abs(point.y - m_ptDragStart.y);
        if (dx > orvel::ui::GetSystemMetric(orvel::ui::SystemMetric::CxDrag) ||
            dy > orvel::ui::GetSystemMetric(orvel::ui::SystemMetric::CyDrag)) {
            // Disarmed before the call, because HandleDragBegin returns only after the drag has
            // ended and moves in the meantime must not start another.
            m_bDragArmed = false;
            HandleDragBegin(HitTest(point));
        }
    }
}

void CTilesWnd::UpdateRubberBandSelection(const Point& point, bool addOnly)
{
    // Taking the smaller and larger coordinates lets the band be pulled in any direction from the
    // anchor, which AutoScroll moves along with the content.
    m_rcDragSelection = Rect{std::min(m_ptAnchor.x, point.x), std::min(m_ptAnchor.y, point.y),
                             std::max(m_ptAnchor.x, point.x), std::max(m_ptAnchor.y, point.y)};
    const unsigned id = orvel::ui::LowWord(unsigned(orvel::ui::GetControlId(this)));
    for (const auto& tile : GetTilesList()) {
        if (!tile->IsVisible())
            continue;
        const bool inside = Intersects(m_rcDragSelection, tile->GetRect());
        // With `addOnly` a tile once touched stays selected even when the band shrinks away from
        // it; without it the selection is exactly what the band touches now. Tiles whose state
        // does not change are skipped, so the parent hears of real changes only.
        const bool selected = addOnly ? (tile->IsSelected() || inside) : inside;
        if (selected == tile->IsSelected())
            continue;
        tile->SetSelected(selected);
        SendMessageToParent(tiles::kWmTileSelectionChanged, id, reinterpret_cast<std::intptr_t>(tile.get()));
    }
    RedrawControl();
}

void CTilesWnd::OnLButtonUp(const Point& point)
{
    m_bDragArmed = false;
    if (const auto tile = HitTest(point)) {
        const unsigned id = orvel::ui::LowWord(unsigned(orvel::ui::GetControlId(this)));
        // A release over a tile toggles it, but not when the release ends a rubber band, which has
        // already made its own selection.
        if (m_bSelectionEnabled && !m_bRubberBandActive) {
            tile->SetSelected(!tile->IsSelected());
            SendMessageToParent(tiles::kWmTileSelectionChanged, id, reinterpret_cast<std::intptr_t>(tile.get()));
            RedrawControl();
        } else if (!m_bSelectionEnabled) {
            // Delete protection is cleared before the click is reported, so protection that the
            // parent sets while handling the click remains.
            for (const auto& each : m_tiles)
                each->SetProtectedForDelete(false);
            SendMessageToParent(tiles::kWmTileClicked, id, reinterpret_cast<std::intptr_t>(tile.get()));
        }
    }
    // Also after a leave took the band's active flag: what the band holds goes back here.
    if (m_bRubberBandActive || orvel::ui::GetCapture() == this || orvel::ui::IsTimerRunning(*this, kRubberBandTimer))
        EndRubberBand();
}

// Gives back what OnLButtonDown took: the cursor confinement, the capture and the timer. The
// capture is released only if this window still has it. The empty rectangle makes OnDraw leave out
// the band, and the repaint removes what was drawn of it.
void CTilesWnd::EndRubberBand()
{
    orvel::ui::ClipCursor(std::nullopt);
    if (orvel::ui::GetCapture() == this)
        orvel::ui::ReleaseCapture();
    orvel::ui::KillTimer(*this, kRubberBandTimer);
    m_rcDragSelection = Rect{};
    m_bRubberBandActive = false;
    RedrawControl();
}

void CTilesWnd::OnMouseLeave()
{
    // With the id at -1 a hover timer that still fires matches no tile, as long as no tile has -1
    // as its unique id. An armed drag is dropped too, so coming back with the button held does not
    // start one.
    m_nHoveredTileId = -1;
    m_bMouseTracking = false;
    m_bDragArmed = false;
    // The band stops selecting; its capture, confinement and timer stay until the button comes up.
    m_bRubberBandActive = false;
    m_toolTip.SetToolText(std::wstring());
    m_toolTip.SetToolRect(Rect{});
}

void CTilesWnd::OnTimer(unsigned id)
{
    if (id == kRubberBandTimer) {
        AutoScroll();
    } else if (id == kHoverTimer) {
        // Stopping the timer first makes the hover fire once per stay on a tile. The tile is
        // looked up by its id, so one that was removed since the timer started is simply not
        // found.
        orvel::ui::KillTimer(*this, kHoverTimer);
        for (const auto& tile : GetTilesList()) {
            if (tile->GetUniqueID() == m_nHoveredTileId) {
                OnTileHover(tile);
                break;
            }
        }
    }
}

void CTilesWnd::AutoScroll()
{
    const Point cursor = ClientFromScreen(orvel::ui::GetCursorPos());
    const Rect client = ClientArea();
    int step = 0;
    // The bottom edge is outside: in a client height of 600 a cursor at 599 does nothing and one
    // at 600 scrolls down, while -1 scrolls up. Scrolling is vertical only.
    if (cursor.y < client.top)
        step = -kAutoScrollStep;
    else if (cursor.y >= client.bottom)
        step = kAutoScrollStep;
    if (step == 0)
        return;
    const Point before = GetScrollPosition();
    OnScrollBy(Size{0, step}, true);
    const Point after = GetScrollPosition();
    // The anchor stays on the same point of the content.
    m_ptAnchor.y -= after.y - before.y;
    m_ptAnchor.x -= after.x - before.x;
    UpdateTileRects();
}

void CTilesWnd::HandleDragBegin(std::shared_ptr<CTile> tile)
{
    try {
        if (!tile) {
            orvel::log::Write(orvel::log::Error, "CTilesWnd::HandleDragBegin - invalid spTile");
            return;
        }
        // Dragging an unselected tile selects it first, because the loop below takes the selected
        // tiles; those already selected go along with it. repaint() paints at once where update()
        // would wait for the event loop, so the selection is on screen before the drag takes over.
        if (!tile->IsSelected()) {
            tile->SetSelected(true);
            if (isVisible())
                repaint();
            SendMessageToParent(tiles::kWmTileSelectionChanged,
                                orvel::ui::LowWord(unsigned(orvel::ui::GetControlId(this))),
                                reinterpret_cast<std::intptr_t>(tile.get()));
        }
        CTileDropSource dropSource(this);
        CTileClipboardData data(GetWindowId());
        for (const auto& each : GetTilesList()) {
            if (each->IsSelected())
                data.AddItem(std::make_shared<CTileClipboardItem>(each->GetID(), each->GetName(),
                                                                  each->GetIPv4Address(), each->GetUniqueID()));
        }
        orvel::ui::DragRequest request;
        request.source = this;
        request.payload = data.Store();
        // If no drag image can be prepared, the drag still runs, just without an image and hot
        // spot.
        if (dropSource.OnBeginDrag()) {
            request.image = dropSource.GetCursorImage();
            request.hotSpot = dropSource.GetHotSpot();
        }
        // Returns when the drag has ended; a move takes nothing out of this grid.
        orvel::ui::DoTilesDragDrop(request);
    }
    ORVEL_CATCH_ALL()
}
