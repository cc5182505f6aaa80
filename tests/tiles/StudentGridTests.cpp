// The students grid: thumbnails as they arrive and go, the fake placeholder,
// and the zoom popup with its size requests to the parent.
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/image/OrvelJpegScanLimit.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tests/tiles/TilesTestSupport.h"
#include "tools/student-sim/SimClassStudent.h"
#include "uikit/tiles/CStudentThumbnailCtrl.h"
#include "uikit/tiles/CStudentThumbnailZoomDlg.h"
#include "uikit/tiles/CStudentTile.h"
#include "uikit/tiles/CStudentTilesCtrl.h"
#include "uikit/tiles/CTileDropSource.h"
#include "uikit/tiles/ThumbnailSizePayload.h"

using namespace orvel;
using namespace orvel::test;
using orvel::ui::Rect;
using orvel::ui::Size;

namespace {

const QColor kEmpty(0x20, 0x30, 0x40);  // 0x403020
const QColor kFake(0x50, 0x10, 0x10);   // 0x101050

bool Near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QImage Picture(int width, int height, QColor left, QColor right)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(left);
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            image.setPixelColor(x, y, right);
    return image;
}

// A parent that also keeps what is posted to it, sizes of WM_APP+15 included.
class SizeParent : public RecordingParent {
public:
    void OnPostedMessage(unsigned message, std::uintptr_t, std::unique_ptr<ui::IPayload> payload) override
    {
        if (message != tiles::kWmTilesThumbnailSize)
            return;
        const auto* record = dynamic_cast<const tiles::ThumbnailSizePayload*>(payload.get());
        sizes.push_back(record ? record->GetSize() : Size{-1, -1});
    }
    std::vector<Size> sizes;
};

class StudentGrid : public LoggedTest {
protected:
    void Make(int dpi = 96, float primaryDpi = 96, QPoint at = QPoint(100, 50))
    {
        desktop.screens->SetMonitors({ui::MonitorInfo{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, primaryDpi, true}});
        parent.setGeometry(at.x(), at.y(), 800, 600);
        grid = new CStudentTilesCtrl();
        ASSERT_TRUE(grid->Create(0, L"", 0, Rect{0, 0, 340, 300}, &parent, 9));
        ProcessPosted();
        grid->SetTileGaps(Size{10, 10});
        grid->SetBackColor(ui::ColorFromRef(0x000000), false);
        grid->SetTextColor(ui::ColorFromRef(0xFFFFFF), false);
        grid->SetEmptyTileBackColor(ui::ColorFromRef(0x403020));
        grid->SetFakeTileBackColor(ui::ColorFromRef(0x101050));
        grid->SetHoverZoomEnabled(true);
        grid->SetHoverZoomTime(1500);
        SendDpi(*grid, dpi);
        for (int i = 0; i < 3; ++i) {
            auto tile = std::make_shared<CStudentTile>(grid, L"student " + std::to_wstring(i));
            tile->SetID(L"ID-" + std::to_wstring(i));
            grid->AddTile(tile, false);
            students.push_back(tile);
        }
        parent.show();
        ProcessPosted();
    }
    void Hover(const std::shared_ptr<CTile>& tile)
    {
        const Rect r = tile->GetRect();
        Move(*grid, QPoint(r.left + 5, r.top + 5));
        desktop.timers->Advance(1500);
    }
    QPoint Centre(const std::shared_ptr<CTile>& tile) const
    {
        const Rect r = tile->GetRect();
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    static QRect Square(const std::shared_ptr<CTile>& tile)
    {
        const Rect r = tile->GetRect();
        return QRect(r.left, r.top, r.Width(), r.Height());
    }
    CStudentThumbnailZoomDlg* Popup() const { return grid->GetZoomDlg(); }

    ScriptedDesktop desktop;
    SizeParent parent;
    CStudentTilesCtrl* grid = nullptr;
    std::vector<std::shared_ptr<CStudentTile>> students;
};

}  // namespace

TEST_F(StudentGrid, ThumbnailsReplaceRedrawAndGoWithDisconnectAndRemove)
{
    Make();
    grid->UpdateThumbnail(L"ID-0", Buffer(EncodeJpeg(Picture(200, 120, QColor(220, 0, 0), QColor(0, 0, 220)))));
    QImage image = Render(*grid);
    // Stretched over the tile (10, 10, 110, 110): red on the left, blue on the right, above the band.
    EXPECT_TRUE(Near(image.pixelColor(20, 20), QColor(220, 0, 0)));
    EXPECT_TRUE(Near(image.pixelColor(100, 20), QColor(0, 0, 220)));
    EXPECT_TRUE(Near(image.pixelColor(150, 20), kEmpty));

    grid->UpdateThumbnail(L"ID-0", Buffer(EncodePng(Picture(50, 30, QColor(0, 200, 0), QColor(0, 200, 0)))));
    EXPECT_TRUE(Near(Render(*grid).pixelColor(20, 20), QColor(0, 200, 0)));

    grid->Disconnect(L"ID-0");
    EXPECT_FALSE(students[0]->IsConnected());
    EXPECT_TRUE(Near(Render(*grid).pixelColor(20, 20), kEmpty, 0));

    grid->Remove(L"ID-1");
    EXPECT_EQ(grid->GetTilesCount(), 2u);
    EXPECT_EQ(parent.Of(tiles::kWmTileRemoving).size(), 1u);

    const std::vector<std::pair<std::wstring, std::string>> refused = {
        {L"", "CStudentTilesCtrl::UpdateThumbnail - empty tile id"},
        {L"ID-9", "CStudentTilesCtrl::UpdateThumbnail - invalid spStudentTile"},
    };
    for (const auto& [id, line] : refused) {
        grid->UpdateThumbnail(id, Buffer(EncodeJpeg(Picture(8, 8, Qt::white, Qt::white))));
        EXPECT_LOGGED(3, line);
    }
    grid->Disconnect(L"ID-9");
    EXPECT_LOGGED(3, "CStudentTilesCtrl::Disconnect - invalid spStudentTile");
}

TEST_F(StudentGrid, AOnePixelWidePictureDrawsThePlaceholderChosenOnceByThePrimaryMonitor)
{
    Make(96, 120);
    // 5015 (112 x 68) for a primary monitor of 120 DPI, whatever the grid's DPI.
    ASSERT_TRUE(grid->GetFakeTileImage().has_value());
    EXPECT_EQ(grid->GetFakeTileImage()->size(), QSize(112, 68));
    SendDpi(*grid, 144);
    EXPECT_EQ(grid->GetFakeTileImage()->size(), QSize(112, 68));
    SendDpi(*grid, 96);

    grid->UpdateThumbnail(L"ID-2", Buffer(EncodeJpeg(Picture(1, 40, Qt::white, Qt::white))));
    const QImage image = Render(*grid);
    // Tile (230, 10, 330, 110), centre (280, 60): the placeholder overflows the
    // tile's 100 px width, natural size, on the fake colour.
    const Rect r = students[2]->GetRect();
    EXPECT_TRUE(Near(image.pixelColor(r.left + 2, r.top + 2), kFake, 0));
    int white = 0;
    for (int x = 280 - 56; x < 280 + 56; ++x)
        for (int y = 60 - 34; y < 60 + 34; ++y)
            white += QColor(image.pixel(std::min(x, image.width() - 1), y)).lightness() > 200;
    EXPECT_GT(white, 150);
    EXPECT_LOGGED(0, "CStudentTilesCtrl::DrawThumbnail - fake thumbnail has been received from student");
    // No zoom over it.
    Hover(students[2]);
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_TRUE(parent.sizes.empty());
}

TEST_F(StudentGrid, ThePopupIsScaledByTheGridsDpiCentredOnTheTileAndAsksForItsSize)
{
    struct Case {
        int dpi;
        Size size;
        int captionMargin;
        float captionSize;
    };
    const std::vector<Case> cases = {{96, {450, 253}, 8, 20}, {120, {563, 316}, 10, 24}, {144, {675, 380}, 12, 29}};
    for (const auto& [dpi, size, captionMargin, captionSize] : cases) {
        SCOPED_TRACE(dpi);
        students.clear();
        parent.sizes.clear();
        // Room all round on the screen: no edge moves the popup.
        Make(dpi, 96, QPoint(700, 450));
        // A not connected tile is not zoomed.
        Hover(students[1]);
        EXPECT_TRUE(Popup() == nullptr || !Popup()->isVisible());
        grid->UpdateThumbnail(L"ID-1", Buffer(EncodeJpeg(Picture(200, 120, Qt::red, Qt::blue))));
        Hover(students[0]);
        Move(*grid, QPoint(students[1]->GetRect().left + 5, students[1]->GetRect().top + 5));
        desktop.timers->Advance(1500);
        ASSERT_TRUE(Popup()->isVisible());
        const Rect r = students[1]->GetRect();
        const QPoint g = grid->mapToGlobal(QPoint(r.left, r.top));
        EXPECT_EQ(Popup()->geometry(), QRect(g.x() - (g.x() + size.cx - (g.x() + r.Width())) / 2,
                                             g.y() - (g.y() + size.cy - (g.y() + r.Height())) / 2, size.cx, size.cy));
        EXPECT_EQ(Popup()->GetShownId(), students[1]->GetUniqueID());
        // The caption follows the grid's DPI message.
        EXPECT_EQ(Popup()->GetPicture()->CaptionMargin(), captionMargin);
        EXPECT_EQ(Popup()->GetPicture()->CaptionFontSize(), captionSize);
        ProcessPosted();
        EXPECT_EQ(parent.sizes, (std::vector<Size>{size}));
        delete grid;
        ProcessPosted();
    }
    EXPECT_EQ(tiles::ThumbnailSizePayload::LiveCount(), 0);
}

TEST_F(StudentGrid, ThePopupStaysOnTheVirtualScreenTheRightAndBottomEdgesWinning)
{
    Make();
    grid->UpdateThumbnail(L"ID-0", Buffer(EncodeJpeg(Picture(200, 120, Qt::red, Qt::blue))));
    // The tile's screen rectangle is (110, 60)-(210, 160) (parent at (100, 50)).
    struct Case {
        Rect desktop;
        QPoint expected;
    };
    const std::vector<Case> cases = {
        {Rect{0, 0, 1920, 1080}, QPoint(0, 0)},          // left and top edges
        {Rect{-1000, -800, 1920, 1080}, QPoint(-65, -16)},  // room all round: centred
        {Rect{-1000, -800, 350, 200}, QPoint(-100, -53)},   // right and bottom edges
        {Rect{0, 0, 300, 200}, QPoint(-150, -53)},          // larger than the screen: right and bottom
    };
    for (const auto& c : cases) {
        desktop.screens->SetMonitors({ui::MonitorInfo{c.desktop, c.desktop, 96, true}});
        Hover(students[1]);  // elsewhere, so the next hover starts again
        Hover(students[0]);
        EXPECT_EQ(Popup()->geometry().topLeft(), c.expected) << c.desktop.left << "," << c.desktop.top;
    }
}

TEST_F(StudentGrid, EveryHideTellsTheGridWhichAsksForTheTileSizeAgain)
{
    Make();
    grid->UpdateThumbnail(L"ID-0", Buffer(EncodeJpeg(Picture(200, 120, Qt::red, Qt::blue))));
    grid->UpdateThumbnail(L"ID-1", Buffer(EncodeJpeg(Picture(200, 120, Qt::red, Qt::blue))));
    const Size zoom{450, 253}, tile{100, 100};

    // 1. Disconnect of the shown student.
    Hover(students[0]);
    ASSERT_TRUE(Popup()->isVisible());
    grid->Disconnect(L"ID-0");
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_EQ(Popup()->GetShownId(), -1);
    ProcessPosted();
    ProcessPosted();
    EXPECT_EQ(parent.sizes, (std::vector<Size>{zoom, tile}));

    // 2. Disconnect or Remove of another student leaves it.
    parent.sizes.clear();
    Hover(students[2]);
    Hover(students[1]);
    ASSERT_TRUE(Popup()->isVisible());
    grid->Disconnect(L"ID-0");
    grid->Remove(L"ID-2");
    EXPECT_TRUE(Popup()->isVisible());

    // 3. The pointer moves inside, then leaves.
    SendMouse(*Popup(), QEvent::MouseMove, QPoint(20, 20), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(Popup()->IsTracking());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Popup(), &leave);
    EXPECT_FALSE(Popup()->isVisible());
    ProcessPosted();
    ProcessPosted();
    EXPECT_EQ(parent.sizes, (std::vector<Size>{zoom, tile}));

    // 4. The check: a cursor over the popup keeps it (the picture lets the
    // pointer through to it); elsewhere the next check hides it.
    parent.sizes.clear();
    Hover(students[0]);  // not connected: nothing
    Hover(students[1]);
    ASSERT_TRUE(Popup()->isVisible());
    const QRect g = Popup()->geometry();
    desktop.screens->SetCursorPos(ui::Point{g.center().x(), g.center().y()});
    desktop.timers->Advance(1000);
    EXPECT_TRUE(Popup()->isVisible());
    desktop.screens->SetCursorPos(ui::Point{g.right() + 50, g.bottom() + 50});
    desktop.timers->Advance(1000);
    EXPECT_FALSE(Popup()->isVisible());
    ProcessPosted();
    ProcessPosted();
    EXPECT_EQ(parent.sizes, (std::vector<Size>{zoom, tile}));

    // 5. Remove of the shown student.
    parent.sizes.clear();
    Hover(students[0]);
    Hover(students[1]);
    grid->Remove(L"ID-1");
    EXPECT_FALSE(Popup()->isVisible());
    ProcessPosted();
    ProcessPosted();
    EXPECT_EQ(parent.sizes, (std::vector<Size>{zoom, tile}));
}

TEST_F(StudentGrid, TheSizeRecordIsFreedOnceWithoutParentOnARefusedPostAndWhenNeverDelivered)
{
    // No parent window.
    {
        CStudentTilesCtrl orphan;
        ASSERT_TRUE(orphan.Create(0, L"", 0, Rect{0, 0, 340, 300}, nullptr, 9));
        ProcessPosted();
        orphan.SetHoverZoomEnabled(true);
        orphan.SetHoverZoomTime(10);
        auto tile = std::make_shared<CStudentTile>(&orphan, L"alone");
        tile->SetID(L"A");
        orphan.AddTile(tile, false);
        orphan.UpdateThumbnail(L"A", Buffer(EncodeJpeg(Picture(30, 20, Qt::red, Qt::red))));
        Move(orphan, QPoint(20, 20));
        desktop.timers->Advance(10);
        EXPECT_TRUE(orphan.GetZoomDlg()->isVisible());
        EXPECT_LOGGED(3, "CStudentTilesCtrl::SetThumbnailSize - invalid window");
        EXPECT_EQ(tiles::ThumbnailSizePayload::LiveCount(), 0);
        orphan.GetZoomDlg()->hide();
        ProcessPosted();
    }
    // A parent that goes before the post is delivered.
    Make();
    grid->UpdateThumbnail(L"ID-0", Buffer(EncodeJpeg(Picture(30, 20, Qt::red, Qt::red))));
    Hover(students[0]);
    EXPECT_EQ(tiles::ThumbnailSizePayload::LiveCount(), 1);
    auto* other = new SizeParent();
    grid->setParent(other);  // the record is queued for the first parent
    ProcessPosted();
    EXPECT_EQ(tiles::ThumbnailSizePayload::LiveCount(), 0);
    // A post refused because the new parent is gone meanwhile.
    Popup()->hide();
    delete other;  // takes the grid with it; the popup's notice is never delivered
    ProcessPosted();
    EXPECT_EQ(tiles::ThumbnailSizePayload::LiveCount(), 0);
}

// Pictures for people to look at: a students grid with thumbnails, a
// placeholder and a not connected tile, its zoom popup, and the drag picture
// of one and of three tiles, at 96 and 144 DPI.
TEST_F(StudentGrid, PicturesAreWrittenForPeopleToLookAt)
{
    const std::filesystem::path dir = ORVEL_TILES_PICTURES_DIR;
    std::filesystem::create_directories(dir);
    for (int dpi : {96, 144}) {
        students.clear();
        parent.sizes.clear();
        Make(dpi, float(dpi), QPoint(600, 300));
        grid->SetTileSize(Size{160, 96});
        grid->resize(ui::Scale(540, float(dpi)), ui::Scale(240, float(dpi)));
        grid->SetBackColor(ui::ColorFromRef(0x2D2D2D), false);
        grid->EnableSelection(true);
        for (int i = 3; i < 5; ++i) {
            auto tile = std::make_shared<CStudentTile>(grid, i == 3 ? L"A student with a rather long name indeed"
                                                                    : L"Sam");
            tile->SetID(L"ID-" + std::to_wstring(i));
            grid->AddTile(tile, false);
            students.push_back(tile);
        }
        // Screens: a light desktop with a window and text lines, in four colourings.
        const QColor tints[] = {QColor(40, 110, 190), QColor(30, 140, 90), QColor(170, 80, 40), QColor(110, 60, 160)};
        for (int i : {0, 1, 3}) {
            QImage screen(320, 192, QImage::Format_RGB32);
            screen.fill(QColor(235, 238, 242));
            QPainter painter(&screen);
            painter.fillRect(0, 0, 320, 16, tints[i]);
            painter.fillRect(40, 40, 200, 120, Qt::white);
            painter.setPen(QColor(60, 60, 60));
            for (int y = 56; y < 150; y += 14)
                painter.drawLine(56, y, 220 - (y % 3) * 20, y);
            painter.end();
            grid->UpdateThumbnail(L"ID-" + std::to_wstring(i), Buffer(EncodeJpeg(screen)));
        }
        grid->UpdateThumbnail(L"ID-2", Buffer(EncodeJpeg(Picture(1, 40, Qt::white, Qt::white))));
        students[1]->SetSelected(true);
        const std::string suffix = "-" + std::to_string(dpi) + ".png";
        EXPECT_TRUE(Render(*grid).save(QString::fromStdString((dir / ("students" + suffix)).string())));

        Hover(students[3]);
        ASSERT_TRUE(Popup()->isVisible());
        EXPECT_TRUE(Render(*Popup()).save(QString::fromStdString((dir / ("zoom" + suffix)).string())));
        Popup()->hide();

        for (int count : {1, 3}) {
            grid->UnselectAll();
            for (int i = 0; i < count; ++i)
                students[std::size_t(i == 0 ? 3 : i)]->SetSelected(true);
            CTileDropSource source(grid);
            ASSERT_TRUE(source.OnBeginDrag());
            // The picture over a checked background shows which pixels are clear.
            QImage shown(source.GetCursorImage().size(), QImage::Format_RGB32);
            QPainter painter(&shown);
            for (int y = 0; y < shown.height(); y += 8)
                for (int x = 0; x < shown.width(); x += 8)
                    painter.fillRect(x, y, 8, 8, (x / 8 + y / 8) % 2 ? QColor(200, 200, 200) : QColor(150, 150, 150));
            painter.drawImage(0, 0, source.GetCursorImage());
            painter.setPen(Qt::red);
            painter.drawPoint(source.GetHotSpot());
            painter.end();
            EXPECT_TRUE(shown.save(
                QString::fromStdString((dir / ("drag-" + std::to_string(count) + suffix)).string())));
        }
        delete grid;
        ProcessPosted();
    }
}

namespace {

// A real 16 x 16 JPEG whose frame header claims `side` x `side`, cut a few
// bytes into its scan: what a hostile student may send.
std::vector<std::uint8_t> ClaimingCutJpeg(std::uint16_t side)
{
    QImage noise(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            noise.setPixel(x, y, QRgb(std::uint32_t(x * 16 + y) * 2654435761u));
    auto jpeg = EncodeJpeg(noise, 95);
    std::size_t at = 2, scan = 0;
    while (at + 9 < jpeg.size() && scan == 0) {
        const std::size_t segment = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xC0) {
            jpeg[at + 5] = jpeg[at + 7] = std::uint8_t(side >> 8);
            jpeg[at + 6] = jpeg[at + 8] = std::uint8_t(side);
        }
        if (jpeg[at + 1] == 0xDA)
            scan = at + 2 + segment;
        at += 2 + segment;
    }
    jpeg.resize(scan + 20);
    return jpeg;
}

}  // namespace

TEST_F(StudentGrid, AThumbnailAboveTwiceTheAskedSizeOrCutShortIsRefusedAndTheTileKeepsItsPicture)
{
    // A minute between refusals: each writes its line.
    LineLimiterClock clock;
    Make();  // tiles of 100 x 100, the size the host asks the students for
    const QColor red(220, 0, 0), blue(0, 0, 220);
    const auto shown = Buffer(EncodeJpeg(Picture(200, 200, red, blue)));  // twice the tile: taken
    grid->UpdateThumbnail(L"ID-0", shown);
    ASSERT_TRUE(Near(Render(*grid).pixelColor(20, 20), red));

    QImage busy(100, 60, QImage::Format_RGB32);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            busy.setPixel(x, y, QRgb(std::uint32_t(x * 60 + y) * 2654435761u));
    auto cut = EncodeJpeg(busy);
    cut.resize(cut.size() / 2);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"header claims 16384 x 16384", ClaimingCutJpeg(16384), "picture size 16384x16384 above the limit 200x200"},
        {"one pixel too wide", EncodeJpeg(Picture(201, 120, blue, blue)), "picture size 201x120 above the limit 200x200"},
        {"one pixel too tall", EncodeJpeg(Picture(120, 201, blue, blue)), "picture size 120x201 above the limit 200x200"},
        {"data cut short", cut, "JPEG data: "},
    };
    const std::string line = "CStudentTilesCtrl::UpdateThumbnail - thumbnail of student ID-0 (student 0) refused: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        clock.NextMinute();
        grid->UpdateThumbnail(L"ID-0", Buffer(c.bytes));
        EXPECT_TRUE(m_log.ContainsPrefix(log::Warning, line + c.why)) << ::testing::PrintToString(m_log.Lines());
        std::shared_ptr<const COrvelMemoryBuffer> kept;
        students[0]->GetImageData(kept);
        EXPECT_EQ(kept, shown);
        EXPECT_TRUE(Near(Render(*grid).pixelColor(20, 20), red));
    }

    // The popup asks for 450 x 253: twice that is taken, also once the popup
    // went and the grid asked for the tile size again (pictures asked for
    // before may still be on their way).
    Hover(students[0]);
    ASSERT_TRUE(Popup()->isVisible());
    Popup()->hide();
    ProcessPosted();
    ProcessPosted();
    ASSERT_EQ(parent.sizes, (std::vector<Size>{{450, 253}, {100, 100}}));
    grid->UpdateThumbnail(L"ID-1", Buffer(EncodeJpeg(Picture(900, 506, red, red))));
    EXPECT_TRUE(students[1]->IsConnected());
    m_log.Clear();
    clock.NextMinute();
    grid->UpdateThumbnail(L"ID-1", Buffer(EncodeJpeg(Picture(901, 10, blue, blue))));
    EXPECT_LOGGED(log::Warning, "CStudentTilesCtrl::UpdateThumbnail - thumbnail of student ID-1 (student 1) refused: "
                                "picture size 901x10 above the limit 900x506");
    // Never above the virtual screen.
    desktop.screens->SetMonitors({ui::MonitorInfo{Rect{0, 0, 800, 600}, Rect{0, 0, 800, 560}, 96, true}});
    const auto screenWide = Buffer(EncodeJpeg(Picture(800, 400, red, red)));
    grid->UpdateThumbnail(L"ID-1", screenWide);
    std::shared_ptr<const COrvelMemoryBuffer> taken;
    students[1]->GetImageData(taken);
    EXPECT_EQ(taken, screenWide);
    clock.NextMinute();
    grid->UpdateThumbnail(L"ID-1", Buffer(EncodeJpeg(Picture(801, 400, blue, blue))));
    EXPECT_LOGGED(log::Warning, "CStudentTilesCtrl::UpdateThumbnail - thumbnail of student ID-1 (student 1) refused: "
                                "picture size 801x400 above the limit 800x506");
    // A name the student chose writes no line of its own.
    grid->UpdateTile(L"ID-1", L"student 1\nCStudentTilesCtrl::forged", false);
    m_log.Clear();
    clock.NextMinute();
    grid->UpdateThumbnail(L"ID-1", Buffer(EncodeJpeg(Picture(801, 400, blue, blue))));
    EXPECT_LOGGED(log::Warning, "CStudentTilesCtrl::UpdateThumbnail - thumbnail of student ID-1 "
                                "(student 1\\nCStudentTilesCtrl::forged) refused: "
                                "picture size 801x400 above the limit 800x506");
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

// A student sending refused thumbnail after thumbnail, for its tile or for
// none, or leaving again and again without a tile, gets its line written
// once a minute with how often it came since; another student's line is its
// own.
TEST_F(StudentGrid, RefusedThumbnailsOfOneStudentWriteTheirLineOnceAMinuteWithTheCount)
{
    LineLimiterClock clock;
    Make();
    const auto refused = Buffer(ClaimingCutJpeg(16384));
    struct Case {
        const wchar_t* id;
        const wchar_t* other;  // another student refused the same way
        std::string line;
        bool leaves = false;  // the student leaves instead of sending a thumbnail
    };
    const std::vector<Case> cases = {
        {L"ID-0", L"ID-1", "CStudentTilesCtrl::UpdateThumbnail - thumbnail of student ID-0 (student 0) refused: "},
        {L"ID-9", L"ID-8", "CStudentTilesCtrl::UpdateThumbnail - invalid spStudentTile"},
        {L"ID-7", L"ID-6", "CStudentTilesCtrl::Disconnect - invalid spStudentTile", true},
    };
    constexpr int kFlood = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        clock.NextMinute();
        m_log.Clear();
        const auto written = [&] {
            std::vector<std::string> found;
            for (const auto& [level, text] : m_log.Lines())
                if (text.rfind(c.line, 0) == 0)
                    found.push_back(text);
            return found;
        };
        const auto send = [&](const wchar_t* id) {
            if (c.leaves)
                grid->Disconnect(id);
            else
                grid->UpdateThumbnail(id, refused);
        };
        for (int i = 0; i < kFlood; ++i)
            send(c.id);
        ASSERT_EQ(written().size(), 1u) << ::testing::PrintToString(m_log.Lines());
        EXPECT_EQ(written()[0].find(" since the last line)"), std::string::npos) << written()[0];
        send(c.other);
        EXPECT_EQ(m_log.Lines().size(), 2u) << ::testing::PrintToString(m_log.Lines());

        clock.NextMinute();
        send(c.id);
        const auto lines = m_log.Lines();
        ASSERT_EQ(lines.size(), 3u);
        const std::string last = lines.back().second;
        const std::string tail = " (" + std::to_string(kFlood) + " times since the last line)";
        EXPECT_EQ(last.rfind(c.line, 0), 0u) << last;
        EXPECT_EQ(last.substr(last.size() - tail.size()), tail) << last;
    }
}

// A thumbnail of more scans than any encoder writes is refused at the scan
// past the limit with the thumbnail's line, and the tile keeps its picture;
// one at the limit and an honest progressive one show.
TEST_F(StudentGrid, AThumbnailOfMoreScansThanAnEncoderWritesIsRefusedAndTheTileKeepsItsPicture)
{
    using orvel::sim::ManyScanJpeg;
    using orvel::sim::ScanSplit;
    constexpr int kLimit = ::platform::image::kMaxJpegScans;
    LineLimiterClock clock;  // a minute between refusals: each writes its line
    Make();
    const QColor red(220, 0, 0), blue(0, 0, 220);
    const std::uint32_t blueRgb = blue.rgb() & 0xFFFFFF;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"whole-band refinements, one past the limit",
         ManyScanJpeg(200, 120, kLimit + 1, 3, ScanSplit::WholeBand, blueRgb), false},
        {"grey, every coefficient alone", ManyScanJpeg(200, 120, 1 + 63 * 11, 1), false},
        {"colour, every coefficient alone",
         ManyScanJpeg(200, 120, 1 + 3 * 63 * 11, 3, ScanSplit::EachCoefficient, blueRgb), false},
        {"whole-band refinements, at the limit", ManyScanJpeg(200, 120, kLimit, 3, ScanSplit::WholeBand, blueRgb),
         true},
        {"honest progressive", EncodeJpeg(Picture(200, 120, blue, blue), 90, TJFLAG_PROGRESSIVE), true},
    };
    const std::string line = "CStudentTilesCtrl::UpdateThumbnail - thumbnail of student ID-0 (student 0) refused: "
                             "JPEG data: more than " +
                             std::to_string(kLimit) + " scans";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        const auto shown = Buffer(EncodeJpeg(Picture(200, 120, red, red)));
        grid->UpdateThumbnail(L"ID-0", shown);
        ASSERT_TRUE(Near(Render(*grid).pixelColor(20, 20), red));
        m_log.Clear();
        clock.NextMinute();
        const auto sent = Buffer(c.bytes);
        grid->UpdateThumbnail(L"ID-0", sent);
        std::shared_ptr<const COrvelMemoryBuffer> kept;
        students[0]->GetImageData(kept);
        if (c.taken) {
            EXPECT_EQ(kept, sent);
            EXPECT_TRUE(Near(Render(*grid).pixelColor(20, 20), blue));
            continue;
        }
        EXPECT_TRUE(m_log.Contains(log::Warning, line)) << ::testing::PrintToString(m_log.Lines());
        EXPECT_EQ(kept, shown);
        EXPECT_TRUE(Near(Render(*grid).pixelColor(20, 20), red));
    }
}

TEST_F(StudentGrid, PaintsAndTheZoomDrawThePictureDecodedWhenItArrived)
{
    Make();
    const QColor red(220, 0, 0), blue(0, 0, 220);
    const auto jpeg = EncodeJpeg(Picture(200, 120, red, blue));
    auto buffer = std::make_shared<COrvelMemoryBuffer>();
    ASSERT_TRUE(buffer->Append(jpeg.data(), std::uint32_t(jpeg.size())));
    grid->UpdateThumbnail(L"ID-0", buffer);
    // The bytes are not read again: spoilt after their arrival, the tile and
    // its zoom still show the picture.
    std::fill(buffer->GetData(), buffer->GetData() + buffer->GetSize(), std::uint8_t(0));
    for (int paint = 0; paint < 2; ++paint) {
        const QImage image = Render(*grid);
        EXPECT_TRUE(Near(image.pixelColor(20, 20), red));
        EXPECT_TRUE(Near(image.pixelColor(100, 20), blue));
    }
    Hover(students[0]);
    ASSERT_TRUE(Popup()->isVisible());
    const QImage zoom = Render(*Popup());
    EXPECT_TRUE(Near(zoom.pixelColor(20, 20), red));
    EXPECT_TRUE(Near(zoom.pixelColor(zoom.width() - 20, 20), blue));
}

TEST_F(StudentGrid, ATilesPaintedFaceFollowsItsNameCaptionColourAndSize)
{
    Make();
    grid->UpdateThumbnail(L"ID-0", Buffer(EncodeJpeg(Picture(200, 120, QColor(0, 0, 120), QColor(0, 0, 120)))));
    // The caption's white text in the tile's band, before and after a change.
    const auto caption = [&] {
        const Rect r = students[0]->GetRect();
        return Render(*grid).copy(r.left, r.top + r.Height() * 2 / 3, r.Width(), r.Height() / 3);
    };
    const QImage first = caption();
    grid->UpdateTile(L"ID-0", L"WWWWWWWW", false);
    const QImage renamed = caption();
    EXPECT_NE(renamed, first) << "the new name is not drawn";

    grid->SetTextColor(ui::ColorFromRef(0x00FF00), false);
    const QImage green = caption();
    int greenText = 0;
    for (int y = 0; y < green.height(); ++y)
        for (int x = 0; x < green.width(); ++x)
            greenText += QColor(green.pixel(x, y)).green() > 150 && QColor(green.pixel(x, y)).red() < 100;
    EXPECT_GT(greenText, 20) << "the caption keeps its old colour";

    // At 144 DPI the tile is 150 x 150: the picture covers all of it.
    SendDpi(*grid, 144);
    const Rect r = students[0]->GetRect();
    ASSERT_EQ(r.Width(), 150);
    const QImage image = Render(*grid);
    EXPECT_TRUE(Near(image.pixelColor(r.right - 3, r.top + 3), QColor(0, 0, 120)));
    EXPECT_TRUE(Near(image.pixelColor(r.left + 3, r.top + r.Height() / 2), QColor(0, 0, 120)));
}

TEST_F(StudentGrid, AThumbnailWithTransparencyIsDrawnOverTheGridsBackgroundExactly)
{
    // Channels of 0 and 255 under the picture, and the picture's of 0 and
    // 255 at alpha 128 or 0, keep every step of the composition exact: a
    // premultiplied 128 over 255 leaves 255 - 128 = 127 of the background.
    // Neither background is what memory nothing drew would likely hold.
    struct Case {
        QColor picture;
        std::uint32_t background;
        QColor expected;
    };
    const std::vector<Case> cases = {
        {QColor(0, 0, 255, 128), 0x00FFFF, QColor(127, 127, 128)},
        {QColor(0, 0, 255, 128), 0xFFFF00, QColor(0, 127, 255)},  // the same face on another background
        {QColor(0, 0, 255, 0), 0x00FFFF, QColor(255, 255, 0)},
        {QColor(0, 0, 255, 0), 0xFFFF00, QColor(0, 255, 255)},
    };
    const auto hex = [](QColor color) { return color.name().toStdString(); };
    const auto solid = [](QColor color) {
        QImage image(80, 48, QImage::Format_ARGB32);
        image.fill(color);
        return Buffer(EncodePng(image));
    };
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        students.clear();
        Make(dpi);
        grid->resize(500, 400);
        // One caption on both tiles: the second shows the expected composition as an opaque picture.
        grid->UpdateTile(L"ID-0", L"Sam", false);
        grid->UpdateTile(L"ID-1", L"Sam", false);
        QColor shown;  // the picture of the first tile
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "picture alpha " << c.picture.alpha() << ", expected "
                                              << hex(c.expected));
            grid->SetBackColor(ui::ColorFromRef(c.background), false);
            if (c.picture != shown) {
                shown = c.picture;
                grid->UpdateThumbnail(L"ID-0", solid(shown));
            }
            grid->UpdateThumbnail(L"ID-1", solid(c.expected));
            const QImage image = Render(*grid);
            const QRect r = Square(students[0]), o = Square(students[1]);
            ASSERT_EQ(r.width(), ui::Scale(100, float(dpi)));
            ASSERT_TRUE(image.rect().contains(r) && image.rect().contains(o));
            EXPECT_EQ(hex(image.pixelColor(r.left() + 3, r.top() + 3)), hex(c.expected));
            EXPECT_EQ(hex(image.pixelColor(r.right() - 3, r.center().y())), hex(c.expected));
            // Band and caption included, pixel for pixel.
            EXPECT_TRUE(image.copy(r) == image.copy(o)) << "the tile is not the picture over the background";
        }
        delete grid;
        ProcessPosted();
    }
}

// The zoom composes a picture with an alpha channel over the grid's
// background as the tile does: exact where both channels are 0 or 255, and
// the very colour of the tile on the grid's own #F7F7F7.
TEST_F(StudentGrid, TheZoomOfAThumbnailWithTransparencyShowsTheGridsBackgroundAsItsTileDoes)
{
    struct Case {
        QColor picture;
        std::uint32_t background;
        QColor expected;  // invalid: whatever the tile shows
    };
    const std::vector<Case> cases = {
        {QColor(0, 0, 255, 128), 0x00FFFF, QColor(127, 127, 128)},
        {QColor(0, 0, 255, 0), 0xFFFF00, QColor(0, 255, 255)},
        {QColor(0, 0, 255, 0), 0xF7F7F7, QColor(0xF7, 0xF7, 0xF7)},
        {QColor(0, 0, 255, 128), 0xF7F7F7, QColor()},
    };
    const auto hex = [](QColor color) { return color.name().toStdString(); };
    Make(96, 96, QPoint(700, 450));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "picture alpha " << c.picture.alpha() << " over " << std::hex
                                          << c.background);
        grid->SetBackColor(ui::ColorFromRef(c.background), false);
        QImage picture(80, 48, QImage::Format_ARGB32);
        picture.fill(c.picture);
        grid->UpdateThumbnail(L"ID-0", Buffer(EncodePng(picture)));
        const QImage tiles = Render(*grid);
        const QRect square = Square(students[0]);
        const QColor onTile = tiles.pixelColor(square.left() + 3, square.top() + 3);
        if (c.expected.isValid()) {
            EXPECT_EQ(hex(onTile), hex(c.expected));
        }
        Hover(students[1]);  // no picture: no zoom, and the pointer comes to the first tile anew
        Hover(students[0]);
        ASSERT_TRUE(Popup()->isVisible());
        const QImage zoom = Render(*Popup());
        EXPECT_EQ(hex(zoom.pixelColor(20, 20)), hex(onTile));
        EXPECT_EQ(hex(zoom.pixelColor(zoom.width() - 20, 20)), hex(onTile));
        EXPECT_EQ(hex(zoom.pixelColor(zoom.width() / 2, zoom.height() / 3)), hex(onTile));
        const std::filesystem::path dir = ORVEL_TILES_PICTURES_DIR;
        std::filesystem::create_directories(dir);
        zoom.save(QString::fromStdString((dir / ("zoom-transparent-" + std::to_string(n++) + ".png")).string()));
        Popup()->hide();
        ProcessPosted();
    }
}
