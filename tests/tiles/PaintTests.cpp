// What the grids paint, checked on rendered pictures at a few pixels per rule,
// the thumbnails decoded from real JPEG and PNG bytes, and a picture of each
// tile kind at 96 and 144 DPI written for people to look at.
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/ui/Painting.h"
#include "tests/support/LogCapture.h"
#include "tests/tiles/TilesTestSupport.h"
#include "uikit/tiles/CClassroomTile.h"
#include "uikit/tiles/CClassroomTilesCtrl.h"
#include "uikit/tiles/CComputerTile.h"
#include "uikit/tiles/CComputerTilesCtrl.h"
#include "uikit/tiles/CStaticNotifyCtrl.h"
#include "uikit/tiles/CStudentTile.h"
#include "uikit/tiles/CTilesDrawingHelper.h"

using namespace orvel;
using namespace orvel::test;
using orvel::ui::Rect;
using orvel::ui::Size;

namespace {

const QColor kTile(40, 40, 40);
// A colour reference holds blue in its high byte and red in its low one, so the bytes appear here
// in the opposite order.
const QColor kSelection(0x84, 0xA9, 0x3F);  // 0x3FA984 as a colour reference

// Compares channel by channel, so a small rounding difference from blending passes. Callers give 0
// for flat fills that must match exactly and 12 where JPEG loss is in play.
bool Near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of `image` in `area` brighter than the tiles, that is drawn text or marks.
int BrightPixels(const QImage& image, QRect area)
{
    // The limit of 150 lies above the tile grey (lightness 40) and also above the selection
    // colour, whose lightness is (169 + 63) / 2 = 116. A white check mark on the selection
    // triangle is therefore counted, while the triangle is not.
    int count = 0;
    // The area is cut to the picture first, so that no pixel outside it is read.
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)).lightness() > 150)
                ++count;
    return count;
}

// Grows a rectangle around the pixels that BrightPixels would count. Without any such pixel the
// result is a null rectangle.
QRect BrightBounds(const QImage& image, QRect area)
{
    QRect bounds;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)).lightness() > 150)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The students' grid as far as this library has it: thumbnails, or the placeholder.
class StudentGrid : public CTilesWnd {
public:
    explicit StudentGrid(QWidget* parent = nullptr) : CTilesWnd(parent) {}
    QImage placeholder;

protected:
    bool DrawTile(QPainter* target, const std::shared_ptr<CTile>& tile, const ui::Rect& rect) override
    {
        QImage image;
        // A tile of another kind makes the cast give null, which GetTileImage refuses, so it is
        // drawn with the placeholder like a student without usable data.
        if (CTilesDrawingHelper::GetTileImage(std::dynamic_pointer_cast<CStudentTile>(tile), image))
            return CTilesDrawingHelper::DrawThumbnail(rect, target, image);
        // A null pointer is passed when no placeholder was set, so the helper does not get an
        // empty image to draw.
        return CTilesDrawingHelper::DrawFakeThumbnail(rect, placeholder.isNull() ? nullptr : &placeholder, target,
                                                      ui::ColorFromRef(0x1A1A1A));
    }
    void OnTileHover(const std::shared_ptr<CTile>&) override {}
};

template <class GridType>
struct Painted {
    // Builds a grid of the given kind that is ready to be rendered. At the default 340 x 240 and
    // 96 DPI, three tiles of 100 fill a row, the first of them at (10, 10, 110, 110).
    explicit Painted(int dpi = 96, Size client = Size{340, 240})
    {
        grid = new GridType();
        // A constructor cannot use ASSERT_TRUE, which returns from the function it stands in, so a
        // failed Create is reported without stopping here.
        EXPECT_TRUE(grid->Create(0, L"", 0, Rect{0, 0, client.cx, client.cy}, &parent, 7));
        ProcessPosted();
        grid->SetTileGaps(Size{10, 10});
        // Black behind the tiles and white text keep the grid's background out of the bright pixel
        // counts and the captions in them.
        grid->SetBackColor(ui::ColorFromRef(0x000000), false);
        grid->SetTextColor(ui::ColorFromRef(0xFFFFFF), false);
        // The DPI message is sent even for 96, because the grid loads its check mark and edit
        // button images when it arrives.
        SendDpi(*grid, dpi);
    }
    ScriptedDesktop desktop;
    RecordingParent parent;
    GridType* grid = nullptr;
};

// A picture with a red left half and a green right half shows at a few pixels whether it was
// stretched over the whole tile, and not cropped or mirrored.
QImage TwoColourPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(220, 0, 0));
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            image.setPixelColor(x, y, QColor(0, 200, 0));
    return image;
}

}  // namespace

TEST(TilesPaint, StepsRunInOrderForSelectedFocusedAndHighlightedTiles)
{
    Painted<TestGrid> p;
    auto plain = std::make_shared<CTile>(nullptr, L"plain", false);
    auto selected = std::make_shared<CTile>(nullptr, L"selected", false);
    auto focused = std::make_shared<CTile>(nullptr, L"focused", false);
    auto guarded = std::make_shared<CTile>(nullptr, L"guarded", false);
    for (auto& t : {plain, selected, focused, guarded})
        p.grid->AddTile(t, false);
    p.grid->EnableSelection(true);
    p.grid->EnableEditButton(true);
    selected->SetSelected(true);
    focused->SetFocused(true);
    guarded->SetFocused(true);
    guarded->SetProtectedForEdit(true);
    Render(*p.grid);
    // Each tile draws itself and then its name. The selected one adds the frame and the check
    // mark, the focused one the edit button. The guarded tile has the focus too, but its edit
    // protection suppresses the button.
    EXPECT_EQ(p.grid->steps, (std::vector<std::string>{"tile plain", "name", "tile selected", "name", "frame", "check",
                                                        "tile focused", "name", "edit", "tile guarded", "name"}));
    // With highlighting on, a focused tile also gets the frame, and the guarded one does as well:
    // edit protection takes away the button but not the highlight.
    p.grid->EnableHighlight(true);
    p.grid->steps.clear();
    Render(*p.grid);
    EXPECT_EQ(p.grid->steps, (std::vector<std::string>{"tile plain", "name", "tile selected", "name", "frame", "check",
                                                        "tile focused", "name", "edit", "frame", "tile guarded",
                                                        "name", "frame"}));
    // Tiles outside the client area are not painted.
    p.grid->resize(340, 100);
    p.grid->steps.clear();
    Render(*p.grid);
    EXPECT_EQ(p.grid->steps.front(), "tile plain");
    EXPECT_EQ(std::count(p.grid->steps.begin(), p.grid->steps.end(), "tile guarded"), 0);
}

TEST(TilesPaint, SelectionFrameLiesInsideAndTheTriangleGrowsByDpiBand)
{
    Painted<TestGrid> p;
    auto tile = std::make_shared<CTile>(nullptr, L"", false);
    p.grid->AddTile(tile, false);
    p.grid->EnableSelection(true);
    tile->SetSelected(true);
    QImage image = Render(*p.grid);
    // Tile (10, 10, 110, 110), frame 3 wide inside it.
    EXPECT_TRUE(Near(image.pixelColor(10, 60), kSelection));
    // The frame covers columns 10 to 12. Column 13 must show the tile again and column 9 the
    // background, which pins both the width and the side on which the frame lies.
    EXPECT_TRUE(Near(image.pixelColor(12, 60), kSelection));
    EXPECT_TRUE(Near(image.pixelColor(13, 60), kTile));
    EXPECT_TRUE(Near(image.pixelColor(9, 60), Qt::black));
    // The triangle of side 33 at the inner top right corner (108.5, 11.5), the check mark inside it.
    EXPECT_TRUE(Near(image.pixelColor(85, 13), kSelection));
    // Here 4.5 stands against 18.5, so the point lies left of the slanted edge. At (100, 40) it is
    // 24.5 against 28.5, just outside as well.
    EXPECT_TRUE(Near(image.pixelColor(80, 30), kTile));
    EXPECT_TRUE(Near(image.pixelColor(100, 40), kTile));
    EXPECT_GT(BrightPixels(image, QRect(90, 13, 17, 17)), 10);

    Painted<TestGrid> big(144, Size{400, 300});
    auto bigTile = std::make_shared<CTile>(nullptr, L"", false);
    big.grid->AddTile(bigTile, false);
    big.grid->EnableSelection(true);
    bigTile->SetSelected(true);
    image = Render(*big.grid);
    // Tile (15, 15, 165, 165), frame 5, triangle side 33 x 1.5 from (113, 17.5).
    EXPECT_TRUE(Near(image.pixelColor(19, 90), kSelection));
    EXPECT_TRUE(Near(image.pixelColor(20, 90), kTile));
    // The side is 33 x 1.5 = 49.5, from 113 to 162.5. At (125, 25) the distances are 12 and 7.5,
    // which is inside. At (118, 25) they are 5 and 7.5, which is outside.
    EXPECT_TRUE(Near(image.pixelColor(125, 25), kSelection));
    EXPECT_TRUE(Near(image.pixelColor(118, 25), kTile));
}

TEST(TilesPaint, BitmapsComeWithTheDpiMessageAndTheEditButtonChildFollows)
{
    ScriptedDesktop desktop;
    RecordingParent parent;
    // The grid is built by hand here because Painted sends the DPI message at once, and this test
    // needs the state before it.
    auto* grid = new TestGrid();
    ASSERT_TRUE(grid->Create(0, L"", 0, Rect{0, 0, 400, 300}, &parent, 7));
    ProcessPosted();
    grid->SetBackColor(ui::ColorFromRef(0x000000), false);
    auto tile = std::make_shared<CTile>(nullptr, L"", false);
    grid->AddTile(tile, false);
    grid->EnableSelection(true);
    tile->SetSelected(true);
    EXPECT_FALSE(grid->HasCheckedMarkBitmap());
    EXPECT_FALSE(grid->HasEditButtonBitmap());
    // A selected tile can be painted before the images have arrived. The check mark is then left
    // out and nothing bright shows in its corner.
    EXPECT_EQ(BrightPixels(Render(*grid), QRect(74, 2, 24, 24)), 0);
    SendDpi(*grid, 96);
    EXPECT_TRUE(grid->HasCheckedMarkBitmap());
    EXPECT_GT(BrightPixels(Render(*grid), QRect(80, 2, 18, 18)), 10);

    // Focused with the edit button on: the 36-pixel image at 144 DPI, its top
    // right corner 8 px in from the right and 6 px down; the child sits on it.
    tile->SetSelected(false);
    tile->SetFocused(true);
    grid->EnableEditButton(true);
    SendDpi(*grid, 144);
    // The child button is placed while painting, so the grid has to be rendered before the
    // button's geometry is read.
    Render(*grid);
    // The rectangle is read after the DPI message, which lays out the tiles anew. One taken
    // earlier would still be at 96 DPI.
    const Rect r = tile->GetRect();
    EXPECT_EQ(grid->GetEditButton()->geometry(), QRect(r.right - 8 - 36, r.top + 6, 36, 36));
    EXPECT_FALSE(grid->GetEditButton()->isHidden());
    // The tooltip's font follows the DPI: floor(0.5 - 12 x 144 / 96).
    EXPECT_EQ(grid->GetToolTip().GetFontHeight(), -18);
    std::optional<QImage> slot;
    for (auto [id, side] : {std::pair{5006, 16}, {5009, 20}, {5010, 24}, {5007, 32}, {5002, 24}, {5003, 30},
                            {5004, 36}, {5005, 48}}) {
        // The same slot is used for each id, and neighbours in the list differ in size. A load
        // that kept the earlier image would therefore fail the size check.
        ASSERT_TRUE(CTilesDrawingHelper::LoadD2DBitmapFromResource(CTilesDrawingHelper::kModuleRoot, slot, id, L"PNG"));
        EXPECT_EQ(slot->size(), QSize(side, side)) << id;
    }
    LogCapture log;
    // The slot still holds the last image of the loop. A failed load must empty it, so that no
    // stale picture gets drawn in place of the missing one.
    EXPECT_FALSE(CTilesDrawingHelper::LoadD2DBitmapFromResource(CTilesDrawingHelper::kModuleRoot, slot, 4242, L"PNG"));
    EXPECT_FALSE(slot);
    EXPECT_TRUE(log.Contains(3, "CTilesDrawingHelper::LoadD2DBitmapFromResource bitmap creation failed with 0x80070716"));
}

TEST(TilesPaint, RubberBandIsHalfTransparentOrangeOverTheGrid)
{
    Painted<TestGrid> p;
    p.grid->SetBackColor(ui::ColorFromRef(0xFFFFFF), false);
    p.grid->AddTile(std::make_shared<CTile>(nullptr, L"", false), false);
    p.grid->EnableSelection(true);
    // The press lands at (200, 200), outside the tile that ends at 110, so the drag opens a rubber
    // band instead of acting on a tile.
    SendMouse(*p.grid, QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
    // A move carries no button of its own, and the held one goes into the last argument. The
    // release below is the reverse: the left button changes and none stays down.
    SendMouse(*p.grid, QEvent::MouseMove, {300, 230}, Qt::NoButton, Qt::LeftButton);
    const QImage image = Render(*p.grid);
    // 0xFF8000 is (0, 128, 255); at alpha 128 over white.
    EXPECT_TRUE(Near(image.pixelColor(250, 215), QColor(127, 191, 255)));
    EXPECT_TRUE(Near(image.pixelColor(190, 215), Qt::white));
    // The release ends the drag that the press began, before the grid is destroyed.
    SendMouse(*p.grid, QEvent::MouseButtonRelease, {300, 230}, Qt::LeftButton, Qt::NoButton);
}

TEST(TilesPaint, CaptionSitsBottomLeftInTwoLinesCutWithAnEllipsis)
{
    Painted<TestGrid> p;
    auto tile = std::make_shared<CTile>(nullptr, L"A rather long classroom name that needs more than two lines", false);
    p.grid->AddTile(tile, false);
    const QImage image = Render(*p.grid);
    // Tile (10, 10, 110, 110), margin 8: two lines of 16.25 px end at y = 102.
    EXPECT_EQ(BrightPixels(image, QRect(10, 10, 100, 58)), 0);
    EXPECT_GT(BrightPixels(image, QRect(18, 70, 84, 16)), 20);
    EXPECT_GT(BrightPixels(image, QRect(18, 86, 84, 16)), 20);
    EXPECT_EQ(BrightPixels(image, QRect(10, 102, 100, 8)), 0);
    const QRect bounds = BrightBounds(image, QRect(10, 10, 100, 100));
    // The text box runs from 10 + 8 = 18 to 110 - 8 = 102, and the last column inside it is 101.
    // The name is long enough to spill over if it were not cut.
    EXPECT_GE(bounds.left(), 18);
    EXPECT_LE(bounds.right(), 101);

    // One short line rests on the bottom of the box.
    tile->SetName(L"Lab");
    const QImage one = Render(*p.grid);
    // A single line starts at 102 - 16.25 = 85.75, so everything above row 86 stays empty. Text
    // set from the top of the box would show up here.
    EXPECT_EQ(BrightPixels(one, QRect(10, 10, 100, 76)), 0);
    EXPECT_GT(BrightPixels(one, QRect(18, 86, 40, 16)), 10);
}

TEST(ClassroomTiles, ColourSymbolAndItsSizeByDpi)
{
    Painted<CClassroomTilesCtrl> p;
    auto tile = std::make_shared<CClassroomTile>(nullptr, L"History", ui::ColorFromRef(0x0000C0), false);
    p.grid->AddTile(tile, false);
    QImage image = Render(*p.grid);
    EXPECT_TRUE(Near(image.pixelColor(12, 12), QColor(0xC0, 0, 0)));
    // The measured area ends at row 69, above the one-line caption that starts near 86, so the
    // symbol is measured alone. The red tile has a lightness of 96 and does not count as bright.
    const QRect two = BrightBounds(image, QRect(10, 10, 100, 60));
    p.grid->SetClassSymbolTextLength(3);
    image = Render(*p.grid);
    // The wider bounds show that the new length reaches the drawing without the tile being added
    // again.
    const QRect three = BrightBounds(image, QRect(10, 10, 100, 60));
    EXPECT_GT(three.width(), two.width());
    // "His" drawn as the whole name gives the same picture.
    Painted<CClassroomTilesCtrl> same;
    // Here the name has just three letters, so nothing is cut off. Equal bounds mean that the
    // symbol for "History" is its first three letters and keeps their case.
    same.grid->AddTile(std::make_shared<CClassroomTile>(nullptr, L"His", ui::ColorFromRef(0x0000C0), false), false);
    same.grid->SetClassSymbolTextLength(3);
    const QImage his = Render(*same.grid);
    EXPECT_EQ(BrightBounds(his, QRect(10, 10, 100, 60)), three);
    // Centred on the tile.
    EXPECT_NEAR(three.center().x(), 60, 3);

    // At 120 DPI the symbol is 38 pixels: as tall as a 38-pixel text of that family.
    Painted<CClassroomTilesCtrl> dpi120(120, Size{400, 300});
    dpi120.grid->AddTile(std::make_shared<CClassroomTile>(nullptr, L"H", ui::ColorFromRef(0x0000C0), false), false);
    const QImage scaled = Render(*dpi120.grid);
    const auto tileRect = dpi120.grid->GetTilesList().front()->GetRect();
    // The reference has the size of the tile and starts at (0, 0), which gives the text the same
    // box to be centred in.
    QImage expected(tileRect.Width(), tileRect.Height(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    {
        // The inner block ends the painter before the picture is read below.
        QPainter painter(&expected);
        auto format = ui::TextFormat::Create(L"Segoe UI", 38);
        format->SetTextAlignment(ui::TextAlignment::Center);
        format->SetParagraphAlignment(ui::ParagraphAlignment::Center);
        ui::DrawTextInBox(painter, L"H", QRectF(0, 0, expected.width(), expected.height()), *format, Qt::white);
    }
    // The area stops 20 pixels below the middle: enough for the centred symbol, but short of the
    // caption at the bottom of the tile.
    const QRect got = BrightBounds(scaled, QRect(tileRect.left, tileRect.top, tileRect.Width(), tileRect.Height() / 2 + 20));
    const QRect want = BrightBounds(expected, QRect(0, 0, expected.width(), expected.height() / 2 + 20));
    // Only the heights are compared, as the height shows the font size, while the two pictures
    // differ in their background.
    EXPECT_EQ(got.height(), want.height());
}

TEST(ClassroomTiles, UpdateTileStateProtectsOnlyTheOpenClassroom)
{
    Painted<CClassroomTilesCtrl> p;
    auto def = std::make_shared<CClassroomTile>(nullptr, L"Default", ui::ColorFromRef(0x202020), true);
    auto open = std::make_shared<CClassroomTile>(nullptr, L"Open", ui::ColorFromRef(0x202020), false);
    auto other = std::make_shared<CClassroomTile>(nullptr, L"Other", ui::ColorFromRef(0x202020), false);
    def->SetID(L"D");
    open->SetID(L"O");
    other->SetID(L"X");
    for (auto& t : {def, open, other})
        p.grid->AddTile(t, false);
    // The flags are set by hand first, so that the call has something to clear on the other tile
    // and something to leave alone on the default one.
    def->SetProtectedForDelete(true);
    other->SetProtectedForEdit(true);
    other->SetProtectedForDelete(true);
    // The named classroom gets both protections and the other ordinary one loses both. The default
    // tile keeps its delete protection although it is not the one named.
    p.grid->UpdateTileState(L"O", true);
    EXPECT_TRUE(open->IsProtectedForEdit() && open->IsProtectedForDelete());
    EXPECT_FALSE(other->IsProtectedForEdit() || other->IsProtectedForDelete());
    EXPECT_TRUE(def->IsProtectedForDelete());
    EXPECT_FALSE(def->IsProtectedForEdit());
    p.grid->UpdateTileState(L"o", true);  // ids compare with case
    // "o" matches no tile, so the classroom that was open before is treated like the others and
    // loses its protection.
    EXPECT_FALSE(open->IsProtectedForEdit() || open->IsProtectedForDelete());
    // Opening and closing the default classroom may change its edit protection, but its delete
    // protection must survive both calls.
    p.grid->UpdateTileState(L"D", true);
    p.grid->UpdateTileState(L"D", false);
    EXPECT_FALSE(def->IsProtectedForEdit());
    EXPECT_TRUE(def->IsProtectedForDelete());
}

TEST(ComputerTiles, UnsetColourIsBlueAndTheBandCoversTheLowestThirdInWholePixels)
{
    // Both sides give a band of 10 rows: 30 / 3 is exactly 10, and 31 / 3 = 10.33 is cut to whole
    // pixels. A band rounded up would darken row bottom - 11 at side 31.
    for (int side : {30, 31}) {
        Painted<CComputerTilesCtrl> p;
        p.grid->SetTextColor(ui::ColorFromRef(0x000000), false);  // keep the caption out of the measure
        p.grid->SetTileSize(Size{side, side});
        auto tile = std::make_shared<CComputerTile>(nullptr, L"");
        p.grid->AddTile(tile, false);
        const QImage image = Render(*p.grid);
        const Rect r = tile->GetRect();
        EXPECT_EQ(image.pixelColor(r.left + 2, r.top + 2), QColor(0, 0, 255));
        // This is the last row above the band, so it must still be the pure blue, without any
        // blending at the edge.
        EXPECT_EQ(image.pixelColor(r.left + 2, r.bottom - 11), QColor(0, 0, 255)) << side;
        EXPECT_LT(image.pixelColor(r.left + 2, r.bottom - 1).blue(), 60) << side;
    }
    Painted<CComputerTilesCtrl> named;
    named.grid->SetEmptyTileBackColor(ui::ColorFromRef(0x1A1A1A));
    named.grid->AddTile(std::make_shared<CComputerTile>(nullptr, L"LAB-PC-07"), false);
    const QImage image = Render(*named.grid);
    // The point lies high in the tile, where the band does not reach, so the colour has to match
    // exactly.
    EXPECT_TRUE(Near(image.pixelColor(12, 12), QColor(0x1A, 0x1A, 0x1A), 0));
    EXPECT_GT(BrightPixels(image, QRect(18, 86, 84, 16)), 10);
}

TEST(StudentTiles, ThumbnailsStretchWithTheBandAndThePlaceholderKeepsItsSize)
{
    Painted<StudentGrid> p;
    auto jpeg = std::make_shared<CStudentTile>(nullptr, L"");
    jpeg->SetImageData(Buffer(EncodeJpeg(TwoColourPicture(300, 180))));
    auto png = std::make_shared<CStudentTile>(nullptr, L"");
    png->SetImageData(Buffer(EncodePng(TwoColourPicture(40, 10))));
    auto absent = std::make_shared<CStudentTile>(nullptr, L"");
    // The placeholder is wider than a tile and much lower (140 x 20 against 100 x 100), so scaling
    // it to fit in either direction would change the pixels checked below.
    p.grid->placeholder = QImage(140, 20, QImage::Format_ARGB32);
    p.grid->placeholder.fill(QColor(250, 250, 0));
    for (auto& t : {jpeg, png, absent})
        p.grid->AddTile(t, false);
    const QImage image = Render(*p.grid);
    for (const auto& t : {jpeg, png}) {
        // The sources are 300 x 180 and 40 x 10, so neither is square. Both must still fill the
        // tile up to its edges.
        const Rect r = t->GetRect();
        // Stretched to the square: red on the left half, green on the right, at the top.
        EXPECT_TRUE(Near(image.pixelColor(r.left + 20, r.top + 5), QColor(220, 0, 0), 12));
        EXPECT_TRUE(Near(image.pixelColor(r.right - 20, r.top + 5), QColor(0, 200, 0), 12));
        // The lower third darkens towards 90 % black.
        EXPECT_TRUE(Near(image.pixelColor(r.left + 20, r.top + 60), QColor(220, 0, 0), 12));
        EXPECT_LT(image.pixelColor(r.left + 20, r.bottom - 1).red(), 50);
    }
    // The placeholder at its natural size in the middle, beyond the tile's sides.
    const Rect r = absent->GetRect();
    EXPECT_TRUE(Near(image.pixelColor(r.left + 5, r.top + 5), QColor(0x1A, 0x1A, 0x1A), 0));
    EXPECT_TRUE(Near(image.pixelColor((r.left + r.right) / 2, (r.top + r.bottom) / 2), QColor(250, 250, 0), 0));
    // The third tile spans 230 to 330 with its middle at 280, so the placeholder reaches from 210
    // to 350. Column 225 lies in the gap, which shows that the drawing is not clipped to the tile.
    EXPECT_TRUE(Near(image.pixelColor(r.left - 5, (r.top + r.bottom) / 2), QColor(250, 250, 0), 0));
    // The placeholder covers rows 50 to 69 and this is row 40, so the backdrop must show. A
    // placeholder stretched to the tile's height would cover it.
    EXPECT_TRUE(Near(image.pixelColor((r.left + r.right) / 2, r.top + 30), QColor(0x1A, 0x1A, 0x1A), 0));
}

TEST(StudentTiles, ThumbnailsFromOutsideAreCheckedBeforeDecoding)
{
    LogCapture log;
    QImage image;
    EXPECT_FALSE(CTilesDrawingHelper::GetTileImage(nullptr, image));
    EXPECT_TRUE(log.Contains(3, "CTilesDrawingHelper::GetTileImage - invalid spTile"));
    auto tile = std::make_shared<CStudentTile>(nullptr, L"s");
    // A student tile without data is a different refusal from a null tile and has its own message.
    EXPECT_FALSE(CTilesDrawingHelper::GetTileImage(tile, image));
    EXPECT_TRUE(log.Contains(3, "CTilesDrawingHelper::GetTileImage - invalid spImageData"));

    const auto jpeg = EncodeJpeg(TwoColourPicture(300, 180));
    tile->SetImageData(Buffer(jpeg));
    log.Clear();
    // This good picture comes first to show that the checks let valid data through, and it leaves
    // the image filled for the refusals below.
    ASSERT_TRUE(CTilesDrawingHelper::GetTileImage(tile, image));
    EXPECT_EQ(image.size(), QSize(300, 180));
    EXPECT_TRUE(log.Contains(0, "CTilesDrawingHelper::GetTileImage - Try to allocate " + std::to_string(jpeg.size()) +
                                    " bytes for the image stream"));

    // Garbage, and headers that claim sides of 0 or above 16384 (with no pixels behind them).
    auto withSides = [](std::uint32_t w, std::uint32_t h) {
        // Builds the beginning of a PNG: the signature, then a header chunk with the two sides
        // written high byte first, so 16385 becomes 00 00 40 01. The data breaks off right after
        // the name of the next chunk.
        std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        for (std::uint32_t side : {w, h})
            for (int shift : {24, 16, 8, 0})
                bytes.push_back(std::uint8_t(side >> shift));
        bytes.insert(bytes.end(), {8, 6, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 'I', 'D', 'A', 'T'});
        return bytes;
    };
    // The cases are plain text, a side of 0, a width one above the limit, a height with all bits
    // set, and a JPEG cut off after 20 bytes, which has a valid start and no picture.
    const std::vector<std::vector<std::uint8_t>> refused = {
        {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}, withSides(0, 10), withSides(16385, 10), withSides(10, 0xFFFFFFFF),
        std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 20)};
    for (const auto& bytes : refused) {
        // The log is emptied for each case, as a message left by the one before would satisfy the
        // check.
        log.Clear();
        tile->SetImageData(Buffer(bytes));
        EXPECT_FALSE(CTilesDrawingHelper::GetTileImage(tile, image));
        // The first refusal finds the 300 x 180 picture still in the image. It must be cleared, so
        // that a caller ignoring the result does not draw another student's screen.
        EXPECT_TRUE(image.isNull());
        EXPECT_TRUE(log.Contains(3, "CTilesDrawingHelper::GetTileImage load image failed with 0x80004005"));
    }
}

// Pictures for people: a grid of each tile kind at 96 and 144 DPI.
TEST(TilesPictures, EachTileKindAt96And144Dpi)
{
    // The directory is given by the build as a macro and is created when missing. Only the saving
    // is checked here; how the pictures look is left to the person opening them.
    const std::filesystem::path dir = ORVEL_TILES_PICTURES_DIR;
    std::filesystem::create_directories(dir);
    for (int dpi : {96, 144}) {
        // The client grows with the DPI, to 720 x 405 at 144, so both pictures show the same
        // arrangement of tiles.
        const Size client{ui::Scale(480, float(dpi)), ui::Scale(270, float(dpi))};
        {
            // Each grid lives in its own block, so its desktop and parent are gone before the next
            // grid is set up.
            Painted<CClassroomTilesCtrl> p(dpi, client);
            p.grid->SetTextColor(ui::ColorFromRef(0xFFFFFF), false);
            const ui::Color colours[] = {ui::ColorFromRef(0x7A4F1E), ui::ColorFromRef(0x2E8B57),
                                         ui::ColorFromRef(0x3C14DC), ui::ColorFromRef(0x8B008B)};
            const wchar_t* names[] = {L"Default classroom", L"History", L"Mathematics 2B", L"Physics lab"};
            for (int i = 0; i < 4; ++i)
                p.grid->AddTile(std::make_shared<CClassroomTile>(nullptr, names[i], colours[i], i == 0), false);
            p.grid->EnableSelection(true);
            p.grid->EnableEditButton(true);
            p.grid->GetTilesList().back()->SetSelected(true);
            // The pointer goes onto the second tile, which spans 230 to 330 at 96 DPI because the
            // default tile before it is 210 wide. The position is scaled as well and so hits the
            // same tile at 144.
            Move(*p.grid, QPoint(ui::Scale(280, float(dpi)), ui::Scale(60, float(dpi))));
            EXPECT_TRUE(Render(*p.grid).save(QString::fromStdString((dir / ("classrooms-" + std::to_string(dpi) + ".png")).string())));
        }
        {
            Painted<CComputerTilesCtrl> p(dpi, client);
            p.grid->SetEmptyTileBackColor(ui::ColorFromRef(0x1A1A1A));
            p.grid->SetBackColor(ui::ColorFromRef(0x303030), false);
            for (const wchar_t* name : {L"LAB-PC-01", L"LAB-PC-02", L"A-computer-with-a-very-long-network-name",
                                        L"TEACHER", L"LAB-PC-05"})
                p.grid->AddTile(std::make_shared<CComputerTile>(nullptr, name), false);
            p.grid->EnableSelection(true);
            (*std::next(p.grid->GetTilesList().begin()))->SetSelected(true);
            EXPECT_TRUE(Render(*p.grid).save(QString::fromStdString((dir / ("computers-" + std::to_string(dpi) + ".png")).string())));
        }
        {
            Painted<StudentGrid> p(dpi, client);
            p.grid->SetBackColor(ui::ColorFromRef(0x303030), false);
            p.grid->placeholder = QImage(48, 48, QImage::Format_ARGB32);
            // The image has to be filled before it is drawn on, since a new QImage holds undefined
            // pixels. Transparent pixels let the tile's backdrop show around the figure.
            p.grid->placeholder.fill(Qt::transparent);
            {
                // The block ends the painter before the grid uses the image.
                QPainter painter(&p.grid->placeholder);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setBrush(QColor(120, 120, 120));
                painter.setPen(Qt::NoPen);
                painter.drawEllipse(QRectF(12, 4, 24, 24));
                painter.drawRoundedRect(QRectF(4, 30, 40, 18), 8, 8);
            }
            QImage screen(300, 180, QImage::Format_RGB32);
            screen.fill(QColor(235, 240, 245));
            {
                QPainter painter(&screen);
                painter.fillRect(0, 0, 300, 22, QColor(30, 90, 160));
                painter.fillRect(20, 40, 160, 100, Qt::white);
                painter.fillRect(200, 40, 80, 120, QColor(250, 200, 60));
            }
            const wchar_t* names[] = {L"Alice", L"Bob (JPEG)", L"Carol (PNG)", L"Dave, not connected"};
            for (int i = 0; i < 4; ++i) {
                auto tile = std::make_shared<CStudentTile>(nullptr, names[i]);
                // The first two students get JPEG data and the third PNG. The fourth gets none and
                // is drawn with the placeholder, so one picture shows each way a student tile can
                // look.
                if (i < 2)
                    tile->SetImageData(Buffer(EncodeJpeg(screen)));
                else if (i == 2)
                    tile->SetImageData(Buffer(EncodePng(screen)));
                p.grid->AddTile(tile, false);
            }
            p.grid->SetTextColor(ui::ColorFromRef(0xFFFFFF), false);
            p.grid->EnableSelection(true);
            p.grid->GetTilesList().front()->SetSelected(true);
            EXPECT_TRUE(Render(*p.grid).save(QString::fromStdString((dir / ("students-" + std::to_string(dpi) + ".png")).string())));
        }
    }
}
