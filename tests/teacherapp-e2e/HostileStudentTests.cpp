// A student whose pictures are hostile beside three ordinary students, in
// the whole teacher application on its X server: thumbnails whose header
// claims 16384 x 16384 and whose data ends a few bytes into the scan, and
// whole live-view frames of 16384 x 16384. Either costs the teacher no
// memory to speak of, and the others' new screens reach their tiles about as
// soon while it sends them as while it sends plain pictures. Its pictures
// turn plain and hostile in turn, and a turn of the others' screens with
// them hostile is judged against the turns taken just before and after it
// with them plain, so that a machine whose load changes while a test runs
// judges each turn by its own moment. A stretch of such turns fails when
// most of its turns are late: hostile pictures that cost the teacher work
// delay every turn while they come, while a moment the machine stalls the
// teacher delays the one turn it falls in.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QtCore/QPointer>
#include <gtest/gtest.h>

#include "platform/ui/ImageDecode.h"
#include "tests/support/ResidentMemory.h"
#include "tests/teacherapp-e2e/TeacherAppEndToEnd.h"
#include "teacher/ui/CStudentThumbnailsView.h"
#include "tools/student-sim/SimClassStudent.h"

namespace orvel::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The node ids of the students here start at this.
constexpr std::uint64_t kNodes = 0x7200;
// The others' screens turn these colours in turn, so that every turn changes every screen.
constexpr Colours kTurnColours[2] = {{0x800000, 0x008000, 0x000080}, {0xFFFF00, 0xFF00FF, 0x00FFFF}};
// The hostile student's plain pictures turn these greys in turn, apart from
// its first screen's and the others' colours, so that each time they come
// the teacher shows something new.
constexpr std::uint32_t kPlainGreys[2] = {0x404040, 0xC0C0C0};
// Stretches of its hostile pictures, each between two plain turns, and the
// turns in each: enough for a teacher that pays for the pictures to show
// it, and for one turn the machine stalled to be outvoted by the others,
// few enough that the plain turns around them see the machine as they did.
constexpr int kStretches = 4;
constexpr int kTurnsAStretch = 3;
// How much longer a hostile turn's screens are waited for than the bound
// they would have beside a plain turn after them twice as slow as the one
// before: past that the turn has failed whenever the screens come.
constexpr milliseconds kPatience{2000};
// How long the teacher is given to show the hostile student's plain
// pictures once they were asked for, and its hostile ones to go out.
constexpr milliseconds kShowPatience{15000};

// A hostile turn may be as late as twice the slower of the plain turns
// around it and this. The hostile student sends as often with its pictures
// plain as with them hostile, so this covers only how the machine changes
// between turns taken within a second of each other and what refusing its
// pictures costs beside showing plain ones; a teacher that does the work a
// hostile picture asks for, or waits on it, is late by that work picture
// after picture. A sanitizer's build reads and refuses each picture several
// times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr milliseconds kBeside{500};
#else
constexpr milliseconds kBeside{100};
#endif

long long Ms(milliseconds time)
{
    return static_cast<long long>(time.count());
}

class HostileStudentEndToEnd : public TeacherAppEndToEnd {
protected:
    // A student whose pictures are hostile, and what the teacher makes of it.
    struct HostileStudent {
        CSimClassStudent::Options options;
        bool liveView = false;         // it sends live-view frames too; its live view is open
        std::string refusedBy;         // how the line refusing its pictures starts
        std::string name;              // the name that line and its tile give it
        std::string shots;             // the pictures taken are named after this
        std::function<void()> joined;  // once it is connected, before its refusal is awaited
    };
    // Three ordinary students join, then `hostile`, whose pictures the
    // teacher refuses with a line naming it: the teacher's peak memory grows
    // by at most 64 MiB, and in most turns of each stretch of hostile
    // pictures each ordinary student's new screen reaches the X server
    // within twice the slower of the turns taken with its pictures plain
    // just before and after, and kBeside.
    void ExpectAHostileStudentCostsNoMemoryAndDelaysNoOtherTile(const HostileStudent& hostile);

private:
    // A turn with the hostile pictures coming, to be judged once the plain turn after it came.
    struct HostileTurn {
        Lateness late;
        milliseconds deadline;
        std::string when;
    };

    Lateness NextTurn(milliseconds deadline) { return Turn(kTurnColours[m_nTurns++ % 2], deadline); }
    // The teacher shows the hostile student's plain picture of `colour`:
    // in its live view when that is open, else on its tile.
    bool ShowsPlain(QColor colour);
    // The hostile student's pictures turn plain, of the next grey, and once
    // the teacher showed them the others' screens turn: that turn's slowest
    // screen; none (a failure added) when the teacher did not show them or
    // a screen did not reach its tile.
    std::optional<milliseconds> PlainTurn(const std::string& when);
    // The hostile student's pictures turn hostile, and once they went out
    // the others' screens turn kTurnsAStretch times, each within `deadline`.
    // None (a failure added) when its pictures did not go out.
    std::optional<std::vector<HostileTurn>> HostileTurns(int stretch, milliseconds deadline);
    // Most of `turns` within twice the slower of the plain turns before and
    // after them and kBeside, for each of the three screens; false, a
    // failure added for each late turn, when most were not.
    bool Judge(const std::vector<HostileTurn>& turns, milliseconds before, milliseconds after);

    CSimClassStudent* m_pHostile = nullptr;
    std::wstring m_hostileName;
    std::wstring m_hostileId;
    QPointer<CLiveViewDisplayFeatureWnd> m_pLiveView;
    int m_nTurns = 0;
    int m_nPlain = 0;
};

bool HostileStudentEndToEnd::ShowsPlain(QColor colour)
{
    QColor pixel;
    if (m_pLiveView) {
        pixel = m_grab.Pixel(m_pLiveView->winId(), m_pLiveView->rect().center());
    } else {
        auto& tiles = Frame().ThumbnailsView()->Tiles();
        for (const auto& tile : tiles.GetTilesList())
            if (tile->GetID() == m_hostileId) {
                const auto& r = tile->GetRect();
                pixel = m_grab.Pixel(Frame().winId(),
                                     tiles.mapTo(&Frame(), QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)));
            }
    }
    return pixel.isValid() && Near(pixel, colour);
}

std::optional<milliseconds> HostileStudentEndToEnd::PlainTurn(const std::string& when)
{
    const std::uint32_t grey = kPlainGreys[m_nPlain++ % 2];
    m_pHostile->SetColor(grey);
    m_pHostile->SetPlainPictures(true);
    // Its plain pictures follow its hostile ones on the same connection:
    // once the teacher shows them, what the hostile ones cost is behind it,
    // and cannot raise the bar of the hostile turns it judges.
    if (!Wait([&] { return ShowsPlain(QColor::fromRgb(QRgb(grey))); }, kShowPatience)) {
        ADD_FAILURE() << when << ": the teacher did not show the hostile student's plain picture of "
                      << Describe(QColor::fromRgb(QRgb(grey))) << " within " << Ms(kShowPatience) << " ms";
        return std::nullopt;
    }
    return Slowest(NextTurn(10s), when);
}

std::optional<std::vector<HostileStudentEndToEnd::HostileTurn>> HostileStudentEndToEnd::HostileTurns(
    int stretch, milliseconds deadline)
{
    m_pHostile->SetPlainPictures(false);
    if (!Wait([&] { return m_pHostile->PicturesSentAt(false).has_value(); }, kShowPatience)) {
        ADD_FAILURE() << "the hostile student's pictures did not turn hostile";
        return std::nullopt;
    }
    std::vector<HostileTurn> turns;
    for (int i = 0; i < kTurnsAStretch; ++i)
        turns.push_back({NextTurn(deadline), deadline,
                         "turn " + std::to_string(i + 1) + " of hostile stretch " + std::to_string(stretch)});
    return turns;
}

bool HostileStudentEndToEnd::Judge(const std::vector<HostileTurn>& turns, milliseconds before, milliseconds after)
{
    const milliseconds bound = 2 * std::max(before, after) + kBeside;
    const auto isLate = [&](const HostileTurn& turn) {
        return std::any_of(turn.late.begin(), turn.late.end(), [&](const auto& late) { return !late || *late > bound; });
    };
    std::size_t lateTurns = 0;
    for (const auto& turn : turns) {
        std::printf("%s: the new screens on the X server %s, %s, %s after they were sent; plain turns %lld ms "
                    "before and %lld ms after, bound %lld ms%s\n",
                    turn.when.c_str(), turn.late.Described(0).c_str(), turn.late.Described(1).c_str(),
                    turn.late.Described(2).c_str(), Ms(before), Ms(after), Ms(bound), isLate(turn) ? ", late" : "");
        lateTurns += isLate(turn) ? 1 : 0;
    }
    if (2 * lateTurns <= turns.size())
        return true;
    for (const auto& turn : turns)
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& late = turn.late[i];
            if (late && *late <= bound)
                continue;
            ADD_FAILURE() << "student " << i + 1 << ", " << turn.when << " (" << lateTurns << " of " << turns.size()
                          << " turns late): "
                          << (late ? "its new screen reached the tile " + std::to_string(Ms(*late)) +
                                         " ms after it was sent"
                                   : turn.late.Missing(i))
                          << "; with the hostile student's pictures plain the slowest screen took " << Ms(before)
                          << " ms just before and " << Ms(after) << " ms just after (bound " << Ms(bound) << " ms)";
        }
    return false;
}

void HostileStudentEndToEnd::ExpectAHostileStudentCostsNoMemoryAndDelaysNoOtherTile(const HostileStudent& hostile)
{
    std::string code;
    ASSERT_NO_FATAL_FAILURE(StartApplicationForCode(code));
    const auto manager = m_pApp->GetTeacherClassroomManager();

    ASSERT_TRUE(AttendOrdinaryStudents(code, kNodes));

    // The teacher's resident memory before the hostile student comes.
    const PeakFromNow memory;
    ASSERT_GT(memory.StartKb(), 0);

    // It comes with its pictures hostile.
    ASSERT_TRUE(Attend({hostile.options}, code, hostile.liveView));
    m_pHostile = m_students[3].get();
    m_hostileName = std::wstring(hostile.name.begin(), hostile.name.end());
    ASSERT_TRUE(Wait([&] {
        int connected = 0, selected = 0;
        return manager->GetStartedClassroomInfo(connected, selected) && connected == 4;
    }));
    if (hostile.joined) {
        ASSERT_NO_FATAL_FAILURE(hostile.joined());
    }
    if (hostile.liveView) {
        m_pLiveView = ShownLiveView();
        ASSERT_TRUE(m_pLiveView);
    }
    // Its pictures arrive and are refused, by their sides, naming the student.
    const auto refused = [&] {
        for (const auto& [level, text] : m_log.Lines())
            if (level == log::Warning && text.rfind(hostile.refusedBy, 0) == 0 &&
                text.find("(" + hostile.name + ") refused: picture size 16384x16384") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(Wait(refused, 10s)) << "no refusal of the oversized picture was logged";
    ASSERT_TRUE(FindTiles(kOrdinaryScreens, m_hostileName, hostile.shots + "-beside", m_hostileId)) << "the four students are not in the tiles";

    // Its pictures turn plain and hostile in turn, plain first and last, so
    // that each hostile stretch has a plain turn on either side.
    auto plain = PlainTurn("a turn with its pictures plain before any hostile stretch");
    ASSERT_TRUE(plain);
    for (int stretch = 1; stretch <= kStretches; ++stretch) {
        const auto turns = HostileTurns(stretch, 4 * *plain + kBeside + kPatience);
        ASSERT_TRUE(turns);
        if (stretch == 1)
            Grab(Frame(), hostile.shots + "-hostile", [](const QImage&) { return true; });
        const auto next = PlainTurn("the plain turn after hostile stretch " + std::to_string(stretch));
        ASSERT_TRUE(next);
        // A teacher that falls behind falls further behind: the stretches stop at the first that shows it.
        ASSERT_TRUE(Judge(*turns, *plain, *next)) << "hostile stretch " << stretch;
        plain = next;
    }
    Grab(Frame(), hostile.shots + "-after", [](const QImage&) { return true; });

    const long long peak = memory.PeakKb();
    std::printf("%s: %lld KiB before the hostile student, peak %lld KiB with it (%s)\n", memory.What(),
                memory.StartKb(), peak, memory.Since().c_str());
    EXPECT_LE(peak - memory.StartKb(), 64 * 1024)
        << "the peak grew by " << (peak - memory.StartKb()) / 1024 << " MiB";
}

TEST_F(HostileStudentEndToEnd, AnOversizedCutThumbnailCostsTheTeacherNoMemoryAndDelaysNoOtherTile)
{
    HostileStudent hostile;
    hostile.options = StudentOptions(3, "HOSTILE", 0x808080, kNodes);
    hostile.options.thumbnail = sim::OversizedCutJpeg();
    ASSERT_EQ(hostile.options.thumbnail.size(), 636u);
    hostile.refusedBy = "CStudentTilesCtrl::UpdateThumbnail - thumbnail of student ";
    hostile.name = "PC-HOSTILE";
    hostile.shots = "hostile";
    ExpectAHostileStudentCostsNoMemoryAndDelaysNoOtherTile(hostile);
}

// The teacher opens the live view of a student whose frames declare
// 16384 x 16384 and carry a whole picture of that size, larger than the
// screen at any of the decoder's scales. Its thumbnails are plain throughout.
TEST_F(HostileStudentEndToEnd, WholeLiveViewFramesOfAnOversizedScreenCostTheTeacherNoMemoryAndDelayNoOtherTile)
{
    HostileStudent hostile;
    hostile.options = StudentOptions(3, "HOSTILE", 0x808080, kNodes);
    hostile.options.nickname = u"HOSTILE";
    hostile.options.liveViewWidth = hostile.options.liveViewHeight = 16384;
    hostile.options.liveViewPicture = sim::OversizedFlatJpeg(16384);
    {
        // A real picture, whole: at an eighth it decodes to its grey.
        ui::DecodeLimits limits = ui::StudentPictureLimits(ui::Size{16384, 16384});
        limits.fitSides = ui::Size{2048, 2048};
        QImage eighth;
        const auto& bytes = hostile.options.liveViewPicture;
        ASSERT_TRUE(ui::DecodeImage(bytes.data(), bytes.size(), eighth, limits));
        EXPECT_EQ(eighth.size(), QSize(2048, 2048));
        EXPECT_EQ(eighth.pixelColor(1024, 1024), QColor(128, 128, 128));
    }
    hostile.liveView = true;
    hostile.refusedBy = "CLiveViewDisplayFeature::OnLiveViewFrameReceived - frame of student ";
    hostile.name = "HOSTILE";
    hostile.shots = "hostile-live-view";
    hostile.joined = [&] { OpenTheLiveViewOfTheGreyTile("hostile-live-view-joined"); };
    ExpectAHostileStudentCostsNoMemoryAndDelaysNoOtherTile(hostile);
}

}  // namespace
}  // namespace orvel::test
