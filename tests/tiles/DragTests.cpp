// Dragging tiles: the payload's bytes, the drag from a grid to another grid
// or a plain window (delivered by a scripted drag loop as the desktop would),
// raw payloads as another program may send them, and the drag picture.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>

#include "platform/ui/DragDrop.h"
#include "platform/ui/TileDragPayload.h"
#include "tests/support/LogCapture.h"
#include "tests/tiles/TilesTestSupport.h"
#include "uikit/tiles/CComputerTile.h"
#include "uikit/tiles/CTileClipboardData.h"
#include "uikit/tiles/CTileDropSource.h"

using namespace orvel;
using namespace orvel::test;
using orvel::ui::Rect;
using orvel::ui::Size;

namespace {

// The drag of one tile "Room 2", empty id, address 5, unique id 7, from window 0x01020304.
const std::vector<std::uint8_t> kRoom2 = {
    0x04, 0x03, 0x02, 0x01,  // source window
    0x01, 0x00, 0x00, 0x00,  // one item
    0xFF, 0xFE, 0xFF, 0x00,  // id: wide, empty
    0xFF, 0xFE, 0xFF, 0x06, 'R', 0, 'o', 0, 'o', 0, 'm', 0, ' ', 0, '2', 0,
    0x05, 0x00, 0x00, 0x00,  // address
    0x07, 0x00, 0x00, 0x00,  // unique id
};

// Delivers a drag to `target` as the desktop would: enter, then drop when accepted.
ui::DropEffect Deliver(QWidget* target, QMimeData* data, Qt::DropActions offered = Qt::MoveAction)
{
    // The action and the accepted flag are cleared before sending, so a Move result can only come
    // from what the target's handlers do with the event and not from values the event was built
    // with.
    QDragEnterEvent enter(QPoint(5, 5), offered, data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(Qt::IgnoreAction);
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    // Accepting is not enough: a target that accepts the enter with an action other than move
    // counts as a refusal, and it is never sent the drop.
    if (!enter.isAccepted() || enter.dropAction() != Qt::MoveAction)
        return ui::DropEffect::None;
    QDropEvent drop(QPointF(5, 5), offered, data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::IgnoreAction);
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::MoveAction ? ui::DropEffect::Move : ui::DropEffect::None;
}

// Wraps the bytes in mime data under the tiles format. The result has no parent and Deliver does
// not delete it, so the caller has to.
QMimeData* RawPayload(const std::vector<std::uint8_t>& bytes)
{
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(ui::kTilesMimeType),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    return data;
}

// Two grids side by side under one parent, source at x 0 to 340 and target at x 400 to 740. A
// gesture on the source ends in the scripted drag loop, which keeps the request and delivers its
// data to dropOn before DragFrom returns. Tests therefore set dropOn first and read requests and
// the target straight after.
class Drag : public LoggedTest {
protected:
    void SetUp() override
    {
        parent.setGeometry(100, 50, 800, 600);
        source = new TestGridWithDrag();
        ASSERT_TRUE(source->Create(0, L"", 0, Rect{0, 0, 340, 300}, &parent, 0x21));
        target = new TestGrid();
        ASSERT_TRUE(target->Create(0, L"", 0, Rect{400, 0, 740, 300}, &parent, 0x22));
        ProcessPosted();
        for (auto* grid : {static_cast<CTilesWnd*>(source), static_cast<CTilesWnd*>(target)}) {
            grid->SetTileGaps(Size{10, 10});
            grid->EnableSelection(true);
            grid->EnableDrag(true);
        }
        for (int i = 0; i < 4; ++i) {
            auto tile = std::make_shared<CComputerTile>(source, L"PC " + std::to_wstring(i));
            // PC i carries 0x0A000001 + i, so PC 3 has 0x0A000004, the value the list order test
            // looks for on the last dropped tile.
            tile->SetIPv4Address(0x0A000001 + i);
            source->AddTile(tile, false);
            tiles.push_back(tile);
        }
        // The target takes every dropped computer as a tile of its own.
        ui::RegisterTilesDropTarget(target, [this](const std::vector<std::uint8_t>& bytes) {
            CTileClipboardData data(0);
            // Loading comes before any tile is made, so a payload that is refused leaves the
            // target's list untouched and reports the refusal to whoever dropped it.
            if (!data.Load(bytes))
                return false;
            droppedFrom = data.GetSourceHwnd();
            for (const auto& item : data.GetTileItems()) {
                // Only the name and the address travel into the new tile. The item's id and unique
                // id are not used here.
                auto tile = std::make_shared<CComputerTile>(target, item->GetName());
                tile->SetIPv4Address(item->GetIPv4Address());
                target->AddTile(tile, false);
            }
            return true;
        });
        ui::SetDragLoop([this](const ui::DragRequest& request, QMimeData* data) {
            // The request is kept before delivery, so a drag that its target refuses still counts
            // as one request.
            requests.push_back(request);
            Record(request.payload);
            return Deliver(dropOn, data);
        });
        parent.show();
        ProcessPosted();
    }
    // The loop's lambda holds a pointer to this fixture, so it is taken out before the fixture
    // goes. Left in place, a drag in a later test would call into a destroyed object.
    void TearDown() override { ui::SetDragLoop(nullptr); }

    // ORVEL_RECORD_DRAGS names a folder that keeps every drag's bytes (the fuzz seeds come from there).
    static void Record(const std::vector<std::uint8_t>& payload)
    {
        const char* folder = std::getenv("ORVEL_RECORD_DRAGS");
        if (!folder)
            return;
        // The number runs on across the tests of one process, giving drag1.bin, drag2.bin and so
        // on. A new process starts at 1 again and overwrites files of the same name.
        static int count = 0;
        QFile file(QString::fromUtf8(folder) + QStringLiteral("/drag%1.bin").arg(++count));
        if (file.open(QIODevice::WriteOnly))
            file.write(reinterpret_cast<const char*>(payload.data()), qsizetype(payload.size()));
    }

    // The grid with the drag this library gives every grid.
    class TestGridWithDrag : public TestGrid {
    protected:
        // The qualified call passes over TestGrid and runs the CTilesWnd version, so the gesture
        // goes on to the drag loop installed in SetUp.
        void HandleDragBegin(std::shared_ptr<CTile> tile) override { CTilesWnd::HandleDragBegin(tile); }
    };

    // Presses 20 px inside the tile's corner and moves 30 px to the right with the button held.
    // For a tile at (10, 10) that is a press at (30, 30) and a move to (60, 30). The button stays
    // down, so a test that repeats the gesture sends the release itself.
    void DragFrom(const std::shared_ptr<CTile>& tile)
    {
        const Rect r = tile->GetRect();
        const QPoint start(r.left + 20, r.top + 20);
        SendMouse(*source, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        Move(*source, start + QPoint(30, 0), true);
    }
    std::vector<std::wstring> Names(const CTilesWnd& grid) const
    {
        std::vector<std::wstring> out;
        for (const auto& t : grid.GetTilesList())
            out.push_back(t->GetName());
        return out;
    }

    // Members are destroyed in reverse order, so the desktop, declared first, is there before the
    // parent window is built and until after it is gone.
    ScriptedDesktop desktop;
    RecordingParent parent;
    TestGridWithDrag* source = nullptr;
    TestGrid* target = nullptr;
    QWidget* dropOn = nullptr;
    std::vector<std::shared_ptr<CTile>> tiles;
    std::vector<ui::DragRequest> requests;
    ui::WindowId droppedFrom = 0;
};

}  // namespace

TEST(TilesDragPayload, TheExampleRoundTripsByteForByteAndLoadingAppends)
{
    CTileClipboardData data(0x01020304);
    data.AddItem(std::make_shared<CTileClipboardItem>(L"", L"Room 2", 5, 7));
    EXPECT_EQ(data.Store(), kRoom2);

    CTileClipboardData loaded(0);
    // An item is already held before loading, so the count of two below shows that Load adds
    // behind what is there instead of replacing it. The source window, in contrast, is
    // overwritten.
    loaded.AddItem(std::make_shared<CTileClipboardItem>(L"held", L"before", 1, 2));
    ASSERT_TRUE(loaded.Load(kRoom2));
    EXPECT_EQ(loaded.GetSourceHwnd(), 0x01020304u);
    const auto items = loaded.GetTileItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items.front()->GetName(), L"before");
    const auto& room = *items.back();
    EXPECT_EQ(room.GetID(), L"");
    EXPECT_EQ(room.GetName(), L"Room 2");
    EXPECT_EQ(room.GetIPv4Address(), 5u);
    EXPECT_EQ(room.GetUniqueID(), 7);

    // Names outside the basic plane, long enough for the longer length forms,
    // and negative unique ids travel unchanged.
    ui::TileDragPayload payload{7, {{L"ID-\U0001F600", std::wstring(300, L'x'), 0xFFFFFFFF, -1},
                                    {std::wstring(70000, L'y').substr(0, 32767), L"", 0, INT32_MIN}}};
    // The second id is cut to 32767 characters, the longest text the reader takes. One more would
    // be refused.
    ui::TileDragPayload back;
    // The payload is encoded twice, once for the pointer and once for the size. Both temporaries
    // live until the end of the full expression, so the bytes are still there while the decoder
    // reads them.
    ASSERT_TRUE(ui::DecodeTileDragPayload(ui::EncodeTileDragPayload(payload).data(),
                                          ui::EncodeTileDragPayload(payload).size(), back));
    EXPECT_EQ(back.items, payload.items);
}

TEST(TilesDragPayload, NarrowStringsAreWidenedAndBrokenPayloadsAreRefusedWithALine)
{
    // Unmarked strings: one byte per character, read as UTF-8.
    const std::vector<std::uint8_t> narrow = {1, 0, 0, 0, 1, 0, 0, 0, 2, 'I', 'D', 3, 'P', 'C', '1',
                                              9, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
    CTileClipboardData data(0);
    ASSERT_TRUE(data.Load(narrow));
    EXPECT_EQ(data.GetTileItems().front()->GetName(), L"PC1");
    // The last four bytes, FE FF FF FF, are read lowest byte first as 0xFFFFFFFE, which is -2 as a
    // signed number.
    EXPECT_EQ(data.GetTileItems().front()->GetUniqueID(), -2);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> trailing = kRoom2;
    trailing.push_back(0);
    // Claims 0x7FFFFFFF items in a payload that ends right after its eight byte header.
    std::vector<std::uint8_t> hugeCount = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    // After the wide mark FF FE FF the length climbs through its forms: FF passes on to two bytes,
    // FF FF passes on to four, and those give 0x7FFFFFFF characters with no byte behind them.
    std::vector<std::uint8_t> hugeString = {1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0x7F};
    // Here the two byte form holds 0x8000, or 32768 characters, one over the cap. The resize below
    // supplies all 65536 bytes of that text and 16 more, so the text is not short of bytes and the
    // cap is what it breaks.
    std::vector<std::uint8_t> overCap = {1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0x00, 0x80};
    overCap.resize(overCap.size() + 2 * 0x8000 + 16, 'a');
    // The string cut keeps 20 bytes: 8 of header, 4 for the empty id, 4 for the name's mark and
    // length, then only two of the name's six characters. The item cut loses just the last byte of
    // the unique id.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"header cut", {1, 2, 3, 4, 1, 0}},
        {"item cut", std::vector<std::uint8_t>(kRoom2.begin(), kRoom2.end() - 1)},
        {"string cut", std::vector<std::uint8_t>(kRoom2.begin(), kRoom2.begin() + 20)},
        {"trailing byte", trailing},
        {"count beyond the bytes", hugeCount},
        {"length beyond the bytes", hugeString},
        {"string above the cap", overCap},
    };
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the line logged by the case before would satisfy the check for this one.
        log.Clear();
        CTileClipboardData refused(0);
        // The held item and the source of 0 show that nothing is kept from a refused payload. In
        // the item cut case, for example, the source 0x01020304 could be read whole before the
        // break.
        refused.AddItem(std::make_shared<CTileClipboardItem>(L"kept", L"kept", 0, 0));
        EXPECT_FALSE(refused.Load(c.bytes));
        EXPECT_EQ(refused.GetTileItems().size(), 1u);
        EXPECT_EQ(refused.GetSourceHwnd(), 0u);
        EXPECT_TRUE(log.ContainsPrefix(3, "CTileClipboardData::Serialize - payload refused: "));
    }
}

TEST_F(Drag, AnUnselectedTileIsSelectedAndEverySelectedTileTravelsInListOrder)
{
    dropOn = target;
    // Selected in the order 3, then 0, with the drag begun on the unselected 2. The target must
    // still receive 0, 2, 3, so the order comes from the grid's list and not from the order of
    // selecting.
    tiles[3]->SetSelected(true);
    tiles[0]->SetSelected(true);
    DragFrom(tiles[2]);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(parent.Of(tiles::kWmTileSelectionChanged),
              (std::vector<SentMessage>{{tiles::kWmTileSelectionChanged, 0x21, Ptr(tiles[2])}}));
    EXPECT_EQ(Names(*target), (std::vector<std::wstring>{L"PC 0", L"PC 2", L"PC 3"}));
    EXPECT_EQ(target->GetTilesList().back()->GetIPv4Address(), 0x0A000004u);
    EXPECT_EQ(droppedFrom, source->GetWindowId());
    // A move takes nothing out of the source.
    EXPECT_EQ(source->GetTilesCount(), 4u);
    EXPECT_FALSE(source->IsDragArmed());

    // One gesture, one drag.
    Move(*source, QPoint(200, 40), true);
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(Drag, TargetsTakeOnlyAMoveThatCarriesTheFormatAndARefusalChangesNothing)
{
    // A plain window that never registered, and one whose handler refuses.
    QWidget plain(&parent);
    // Both windows are locals with the fixture's parent as their Qt parent. They are destroyed
    // first, at the end of the test, and take themselves off the parent, so it does not delete
    // them again.
    QWidget refusing(&parent);
    ui::RegisterTilesDropTarget(&refusing, [](const std::vector<std::uint8_t>&) { return false; });
    for (QWidget* where : {&plain, &refusing}) {
        dropOn = where;
        requests.clear();
        tiles[1]->SetSelected(true);
        DragFrom(tiles[1]);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(source->GetTilesCount(), 4u);
        EXPECT_TRUE(tiles[1]->IsSelected());
        EXPECT_EQ(target->GetTilesCount(), 0u);
        // The drag leaves the button down, so it is released before the next target's gesture. At
        // y 290 the release falls below the second row of tiles, so it is not a click on any of
        // them.
        SendMouse(*source, QEvent::MouseButtonRelease, QPoint(300, 290), Qt::LeftButton, Qt::NoButton);
    }

    // The target itself: a copy is not taken, nor data without the format.
    auto* copy = RawPayload(kRoom2);
    EXPECT_EQ(Deliver(target, copy, Qt::CopyAction), ui::DropEffect::None);
    delete copy;
    QMimeData text;
    text.setText("Room 2");
    EXPECT_EQ(Deliver(target, &text), ui::DropEffect::None);
    EXPECT_EQ(target->GetTilesCount(), 0u);
    // Raw bytes from another program: a good payload is taken, a broken one refused with its line.
    std::unique_ptr<QMimeData> good(RawPayload(kRoom2));
    EXPECT_EQ(Deliver(target, good.get()), ui::DropEffect::Move);
    EXPECT_EQ(Names(*target), (std::vector<std::wstring>{L"Room 2"}));
    // Three bytes short, so only one of the unique id's four bytes is left. The handler's Load
    // fails and the count stays at the one tile from the good payload.
    std::unique_ptr<QMimeData> broken(RawPayload(std::vector<std::uint8_t>(kRoom2.begin(), kRoom2.end() - 3)));
    EXPECT_EQ(Deliver(target, broken.get()), ui::DropEffect::None);
    EXPECT_EQ(target->GetTilesCount(), 1u);
    EXPECT_TRUE(m_log.ContainsPrefix(3, "CTileClipboardData::Serialize - payload refused: "));
}

TEST_F(Drag, ThePictureFollowsTheDpiWithItsTextAndItsHotSpot)
{
    dropOn = target;
    struct Case {
        int dpi;
        QSize size;
        QPoint hotSpot;
    };
    // The size and hot spot at 96 DPI are scaled and rounded: at 120, 130 x 1.25 is 162.5, so 163,
    // and 69 x 1.25 is 86.25, so 86. At 192 the size is 1.75 times the first, 227.5 rounded to
    // 228, while the hot spot is doubled.
    const std::vector<Case> cases = {
        {96, {130, 90}, {62, 69}}, {120, {163, 113}, {78, 86}}, {144, {195, 135}, {93, 104}}, {192, {228, 158}, {124, 138}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        SendDpi(*source, c.dpi);
        // Tiles selected by an earlier gesture would travel too, so each round starts with none
        // and drags tile 0 alone.
        source->UnselectAll();
        requests.clear();
        DragFrom(tiles[0]);
        SendMouse(*source, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
        ASSERT_EQ(requests.size(), 1u);
        const QImage& image = requests[0].image;
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(requests[0].hotSpot, c.hotSpot);
        // The colour key is clear, the card opaque, the text white inside the card.
        EXPECT_EQ(qAlpha(image.pixel(c.size.width() - 1, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(c.size.width() / 4, c.size.height() / 4)), 255);
        int white = 0;
        // Skips 5 px at the top and sides and 21 at the bottom, which at 96 DPI leaves rows 5 to
        // 68 of 90. More than ten nearly white pixels there count as text.
        for (int y = 5; y < c.size.height() - 21; ++y)
            for (int x = 5; x < c.size.width() - 5; ++x)
                white += QColor(image.pixel(x, y)).lightness() > 220;
        EXPECT_GT(white, 10);
    }

    CTileDropSource one(source);
    source->UnselectAll();
    tiles[2]->SetSelected(true);
    // The same object is asked twice, so its text has to follow the selection at each begin: the
    // name for a single tile, the number for three.
    ASSERT_TRUE(one.OnBeginDrag());
    EXPECT_EQ(one.GetText(), L"PC 2");
    tiles[0]->SetSelected(true);
    tiles[3]->SetSelected(true);
    ASSERT_TRUE(one.OnBeginDrag());
    EXPECT_EQ(one.GetText(), L"3 computers");

    // Without a grid the object can still be built. The constructor logs the error and beginning a
    // drag returns false.
    CTileDropSource none(nullptr);
    EXPECT_FALSE(none.OnBeginDrag());
    EXPECT_LOGGED(3, "CTileDropSource::CTileDropSource - invalid m_pWndTiles");
}
