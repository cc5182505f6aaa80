// The live view: windows per student, records handed from the feature's
// thread to the windows on the GUI thread, fitting, placeholder, time-out,
// minimum size, closing rules, and every record freed exactly once.
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <QtGui/QWindow>

#include "platform/image/OrvelJpegScanLimit.h"
#include "platform/ui/ImageDecode.h"
#include "platform/ui/Messages.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Screens.h"
#include "tests/display/DisplayTestSupport.h"
#include "tests/support/LineLimiterClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"
#include "tests/ui/ResourceFiles.h"
#include "tools/student-sim/SimClassStudent.h"
#include "uikit/display/CLiveViewDisplayFeature.h"
#include "uikit/display/CLiveViewDisplayFeatureWnd.h"
#include "uikit/display/DisplayMessages.h"

using namespace orvel::test;

namespace {

// The time the feature spaces its refusal lines by, moved by the test.
class SteppedClock {
public:
    std::function<CLiveViewDisplayFeature::Clock::time_point()> Now() const
    {
        return [seconds = m_seconds] { return CLiveViewDisplayFeature::Clock::time_point{} + std::chrono::seconds(*seconds); };
    }
    void Advance(std::chrono::seconds by) { *m_seconds += by.count(); }

private:
    std::shared_ptr<std::atomic<long long>> m_seconds = std::make_shared<std::atomic<long long>>(1000);
};

const QColor kFrameColor(0xC0, 0x40, 0x20);

class LiveView : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_feature = std::make_shared<CLiveViewDisplayFeature>(110);
        ASSERT_TRUE(m_feature->Begin());
        m_feature->StartDisplayFeature();
        m_feature->SetState(orvel::eRunning);
    }
    void TearDown() override
    {
        if (m_feature) {
            m_feature->StopDisplayFeature();
            m_feature->End(5000);
            m_feature.reset();
        }
        Settle();
    }
    std::shared_ptr<CLiveViewDisplayFeatureWnd> Open(const std::wstring& id, const std::wstring& title = L"Pupil")
    {
        EXPECT_TRUE(m_feature->CreateFeatureWindow(id, title));
        return m_feature->FindFeatureWindow(id);
    }
    // Hands a record to the feature's thread as the bridge does.
    bool Feed(std::unique_ptr<LiveViewImageInfo> record)
    {
        if (!m_feature->PostThreadMsg(orvel::display::kMsgLiveViewFrame, 0, reinterpret_cast<LPARAM>(record.get()),
                                      kThreadMsgTries))
            return false;
        record.release();
        return true;
    }
    // Waits until the feature's thread is past every record fed so far (a
    // record of nobody's fed after them is freed), then lets the windows
    // take what it posted them.
    bool PassTheFeaturesThread()
    {
        const auto past = BufferOf("");
        if (!Feed(Record(L"nobody", past, 1, 1)) || !WaitGui([&] { return past.use_count() == 1; }))
            return false;
        QCoreApplication::sendPostedEvents();
        return true;
    }
    bool FeedAndWait(CLiveViewDisplayFeatureWnd& window, std::unique_ptr<LiveViewImageInfo> record)
    {
        auto* expected = record.get();
        if (!Feed(std::move(record)))
            return false;
        (void)expected;
        return WaitGui([&] { return window.HasRecord() && !window.IsFirstFrame(); });
    }

    ScopedScreens m_screens{1920, 1080};
    std::shared_ptr<CLiveViewDisplayFeature> m_feature;
};

}  // namespace

TEST_F(LiveView, ASecondWindowForTheSameStudentIsNotMadeAndKeepsItsTitle)
{
    auto window = Open(L"S1", L"First title");
    ASSERT_TRUE(window);
    EXPECT_TRUE(m_feature->CreateFeatureWindow(L"S1", L"Second title"));
    EXPECT_EQ(m_feature->GetFeatureWindowsCount(), 1u);
    EXPECT_EQ(m_feature->FindFeatureWindow(L"S1"), window);
    EXPECT_EQ(window->windowTitle(), "First title");
    EXPECT_FALSE(m_feature->FindFeatureWindow(L"S2"));
}

// The title is the student's nickname or user name: the desktop shows it as
// written, "[*]" included, which Qt would otherwise take for its modified mark.
TEST_F(LiveView, TheDesktopShowsTheTitleAsTheStudentWroteIt)
{
    int student = 0;
    for (const std::wstring name : {L"a[*]b", L"[*][*] <b>Zo\u00EB</b>", L"Pupil[*]"}) {
        SCOPED_TRACE(orvel::ui::ToQString(name).toStdString());
        auto window = Open(L"S" + std::to_wstring(++student), name);
        ASSERT_TRUE(window && window->windowHandle());
        EXPECT_EQ(window->windowHandle()->title(), orvel::ui::ToQString(name));
    }
}

TEST_F(LiveView, AWindowAskedForFromAnotherThreadIsMadeOnTheGuiThread)
{
    std::atomic<bool> done{false}, created{false};
    std::thread caller([&] {
        created = m_feature->CreateFeatureWindow(L"S1", L"From a worker");
        done = true;
    });
    ASSERT_TRUE(WaitGui([&] { return done.load(); }));
    caller.join();
    EXPECT_TRUE(created);
    auto window = m_feature->FindFeatureWindow(L"S1");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(window->windowTitle(), "From a worker");
}

TEST_F(LiveView, TheFirstFrameFitsTheClientAreaToItsAspectAndLaterFramesNeverResize)
{
    auto window = Open(L"S1");
    window->setGeometry(100, 80, 640, 480);
    const auto jpeg = BufferOf(SolidJpeg(800, 450, kFrameColor));
    ASSERT_TRUE(FeedAndWait(*window, Record(L"S1", jpeg, 800, 450)));
    EXPECT_EQ(window->geometry(), QRect(100, 80, 640, 360));
    EXPECT_TRUE(window->IsFrameTimerActive());

    const QImage picture = Render(*window);
    SavePicture(picture, "live_view_frame");
    EXPECT_TRUE(Near(picture.pixelColor(320, 180), kFrameColor));
    EXPECT_TRUE(Near(picture.pixelColor(2, 2), kFrameColor));

    ASSERT_TRUE(Feed(Record(L"S1", BufferOf(SolidJpeg(100, 100, kFrameColor)), 100, 100)));
    Settle(100);
    EXPECT_EQ(window->geometry(), QRect(100, 80, 640, 360));
}

TEST_F(LiveView, AFirstFrameWithoutASizeEndsTheFittingWithoutResizing)
{
    auto window = Open(L"S1");
    window->resize(640, 480);
    ASSERT_TRUE(FeedAndWait(*window, Record(L"S1", BufferOf(""), 800, 0)));
    EXPECT_EQ(window->size(), QSize(640, 480));
    ASSERT_TRUE(Feed(Record(L"S1", BufferOf(SolidJpeg(800, 450, kFrameColor)), 800, 450)));
    // The window fits itself, if at all, as it takes the frame.
    ASSERT_TRUE(WaitGui([&] { return window->GetPictureSize() == QSize(800, 450); }));
    EXPECT_EQ(window->size(), QSize(640, 480));
    // Letterboxed: the picture in the middle, the background above and below.
    const QImage picture = Render(*window);
    SavePicture(picture, "live_view_letterboxed");
    EXPECT_TRUE(Near(picture.pixelColor(320, 240), kFrameColor));
    EXPECT_EQ(picture.pixelColor(320, 20), kBackground);
    EXPECT_EQ(picture.pixelColor(320, 470), kBackground);
}

TEST_F(LiveView, AFrameWithoutAUsableWidthShowsThePlaceholderAtEightyPercent)
{
    auto window = Open(L"S1");
    window->resize(640, 480);
    ASSERT_TRUE(FeedAndWait(*window, Record(L"S1", BufferOf(""), 1, 0)));
    const QImage picture = Render(*window);
    SavePicture(picture, "live_view_placeholder");
    // 16:9 fitted into 640 x 480 is 640 x 360 at y 60; 80 % of it is
    // 512 x 288 about the centre: (64, 96) to (576, 384).
    bool whiteInside = false;
    for (int x = 64; x < 576 && !whiteInside; x += 2)
        for (int y = 96; y < 384 && !whiteInside; y += 2)
            whiteInside = picture.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(whiteInside);
    for (int x = 0; x < 640; x += 4) {
        EXPECT_EQ(picture.pixelColor(x, 90), kBackground) << x;
        EXPECT_EQ(picture.pixelColor(x, 390), kBackground) << x;
    }
    for (int y = 0; y < 480; y += 4) {
        EXPECT_EQ(picture.pixelColor(60, y), kBackground) << y;
        EXPECT_EQ(picture.pixelColor(580, y), kBackground) << y;
    }
}

TEST_F(LiveView, WithoutARecordForTheTimeOutTheWindowShowsItsBackgroundUntilTheNextFrame)
{
    m_feature->SetFrameTimeoutForTests(150);
    auto window = Open(L"S1");
    window->resize(640, 480);
    ASSERT_TRUE(FeedAndWait(*window, Record(L"S1", BufferOf(SolidJpeg(800, 450, kFrameColor)), 800, 450)));
    const QSize fitted = window->size();
    ASSERT_TRUE(WaitGui([&] { return !window->HasRecord(); }, 2000));
    EXPECT_EQ(Render(*window).pixelColor(320, 180), kBackground);

    window->resize(640, 480);
    ASSERT_TRUE(Feed(Record(L"S1", BufferOf(SolidJpeg(800, 450, kFrameColor)), 800, 450)));
    ASSERT_TRUE(WaitGui([&] { return window->HasRecord(); }));
    EXPECT_EQ(window->size(), QSize(640, 480));
    EXPECT_NE(window->size(), fitted);
    EXPECT_TRUE(Near(Render(*window).pixelColor(320, 240), kFrameColor));
}

TEST_F(LiveView, BytesTheDecoderRefusesLeaveTheBackground)
{
    LogCapture log;
    auto window = Open(L"S1");
    window->resize(640, 360);
    ASSERT_TRUE(FeedAndWait(*window, Record(L"S1", BufferOf(std::string("\xFF\xD8\xFF\xE0garbage", 11)), 640, 360)));
    const QImage picture = Render(*window);
    EXPECT_EQ(picture.pixelColor(320, 180), kBackground);
    EXPECT_TRUE(log.ContainsPrefix(3, "orvel::CImageFromMemoryBuffer load image failed with"));
}

TEST_F(LiveView, TheMinimumClientSizeFollowsThePrimaryMonitorsDpi)
{
    {
        auto window = Open(L"S96");
        EXPECT_EQ(window->minimumSize(), QSize(300, 180));
    }
    ScopedScreens highDpi(1920, 1080, 144.0f);
    auto window = Open(L"S144");
    EXPECT_EQ(window->minimumSize(), QSize(450, 270));
}

TEST_F(LiveView, ClosingTheLastWindowTellsTheMainWindowOnce)
{
    RecordingMainWindow main;
    auto a = Open(L"A");
    auto b = Open(L"B");
    a->close();
    Settle();
    EXPECT_EQ(m_feature->GetFeatureWindowsCount(), 1u);
    EXPECT_EQ(main.Count(orvel::display::kMsgLiveViewClosed), 0);
    b->close();
    Settle();
    EXPECT_EQ(m_feature->GetFeatureWindowsCount(), 0u);
    EXPECT_EQ(main.Count(orvel::display::kMsgLiveViewClosed), 1);
}

TEST_F(LiveView, CloseFeatureWindowWorksFromAnyThreadAndIgnoresUnknownIds)
{
    RecordingMainWindow main;
    std::weak_ptr<CLiveViewDisplayFeatureWnd> a = Open(L"A");
    Open(L"B");
    std::thread([&] {
        m_feature->CloseFeatureWindow(L"nobody");
        m_feature->CloseFeatureWindow(L"A");
    }).join();
    ASSERT_TRUE(WaitGui([&] { return m_feature->GetFeatureWindowsCount() == 1; }));
    EXPECT_FALSE(m_feature->FindFeatureWindow(L"A"));
    EXPECT_TRUE(m_feature->FindFeatureWindow(L"B"));
    // The window itself goes once its close handling has returned.
    EXPECT_TRUE(WaitGui([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return a.expired();
    }));
    EXPECT_EQ(main.Count(orvel::display::kMsgLiveViewClosed), 0);
}

TEST_F(LiveView, AStudentsWindowOpenedAgainIsTheOneThatCloses)
{
    auto old = Open(L"A");
    old->close();  // its deletion is still pending
    auto again = Open(L"A");
    ASSERT_NE(again, old);
    m_feature->CloseFeatureWindow(L"A");
    EXPECT_TRUE(WaitGui([&] { return m_feature->GetFeatureWindowsCount() == 0; }));
    EXPECT_FALSE(again->isVisible());
}

TEST_F(LiveView, RestoreAllTouchesOnlyMinimisedWindows)
{
    auto a = Open(L"A");
    auto b = Open(L"B");
    b->setGeometry(300, 200, 500, 300);
    a->showMinimized();
    ASSERT_TRUE(WaitGui([&] { return a->isMinimized(); }));
    m_feature->RestoreAllFeatureWindows();
    EXPECT_TRUE(WaitGui([&] { return !a->isMinimized(); }));
    EXPECT_EQ(b->geometry(), QRect(300, 200, 500, 300));
    EXPECT_FALSE(b->isMinimized());
}

TEST_F(LiveView, EveryRecordIsFreedOnceWhateverBecomesOfIt)
{
    auto shared = BufferOf(SolidJpeg(64, 36, kFrameColor));
    auto window = Open(L"A");
    ASSERT_TRUE(FeedAndWait(*window, Record(L"A", shared, 64, 36)));
    // A student without a window, and a window that closes with records on the way.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(Feed(Record(L"nobody", shared, 64, 36)));
        ASSERT_TRUE(Feed(Record(L"A", shared, 64, 36)));
    }
    window->close();
    window.reset();
    m_feature->End(5000);
    m_feature.reset();
    ASSERT_TRUE(WaitGui([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shared.use_count() == 1;
    }));
}

// The GUI thread held still while the feature's thread decodes: a window
// that falls behind is sent one picture at a time, the newest, and the
// pictures it did not come to are freed as newer ones replace them.
TEST_F(LiveView, AWindowThatFallsBehindIsSentOnlyItsNewestPicture)
{
    auto older = BufferOf(SolidJpeg(64, 36, kFrameColor));
    auto newest = BufferOf(SolidJpeg(128, 72, kFrameColor));
    auto other = BufferOf(SolidJpeg(96, 54, kFrameColor));
    auto a = Open(L"A");
    auto b = Open(L"B");
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(Feed(Record(L"A", older, 64, 36)));
    ASSERT_TRUE(Feed(Record(L"A", newest, 128, 72)));
    ASSERT_TRUE(Feed(Record(L"B", other, 96, 54)));
    // The thread works in order: once B's picture waits, A's are all decoded.
    ASSERT_TRUE(WaitUntil([&] { return m_feature->GetWaitingPicturesCount() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(older.use_count(), 1) << "every replaced picture's record is freed";
    EXPECT_EQ(newest.use_count(), 2);

    ASSERT_TRUE(WaitGui([&] { return a->HasRecord() && b->HasRecord(); }));
    EXPECT_EQ(a->GetPictureSize(), QSize(128, 72));
    EXPECT_EQ(b->GetPictureSize(), QSize(96, 54));
    EXPECT_EQ(m_feature->GetWaitingPicturesCount(), 0u);
}

// Frames of a student without a window reach no other student's window, and
// their records are freed while the view runs on.
TEST_F(LiveView, FramesOfAStudentWithoutAWindowAreFreedAndShownNowhere)
{
    const QColor kFirst(0xD0, 0x30, 0x30), kSecond(0x30, 0x40, 0xD0), kStranger(0x30, 0xC0, 0x40);
    auto a = Open(L"A");
    auto b = Open(L"B");
    a->setGeometry(100, 80, 320, 180);
    b->setGeometry(500, 80, 320, 180);
    ASSERT_TRUE(FeedAndWait(*a, Record(L"A", BufferOf(SolidJpeg(160, 90, kFirst)), 160, 90)));
    ASSERT_TRUE(FeedAndWait(*b, Record(L"B", BufferOf(SolidJpeg(160, 90, kSecond)), 160, 90)));

    auto stranger = BufferOf(SolidJpeg(160, 90, kStranger));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Feed(Record(L"C", stranger, 160, 90)));
    const bool freed = WaitGui(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return stranger.use_count() == 1;
        },
        3000);
    Settle();
    EXPECT_TRUE(freed) << "records of a student without a window kept: " << stranger.use_count() - 1;

    // Each window still shows its own student's picture.
    EXPECT_TRUE(Near(Render(*a).pixelColor(160, 90), kFirst));
    EXPECT_TRUE(Near(Render(*b).pixelColor(160, 90), kSecond));
    EXPECT_EQ(m_feature->GetFeatureWindowsCount(), 2u);
    EXPECT_FALSE(m_feature->FindFeatureWindow(L"C"));
}

namespace {

// A live view whose thread can be held up, so that records wait behind its quit message.
class HeldLiveView : public CLiveViewDisplayFeature {
public:
    static constexpr UINT kHold = orvel::platform::kWmApp + 99;
    HeldLiveView() : CLiveViewDisplayFeature(110) {}
    std::promise<void> release;

protected:
    bool ProcessThreadMsg(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kHold) {
            release.get_future().wait();
            return true;
        }
        return CLiveViewDisplayFeature::ProcessThreadMsg(message, wParam, lParam);
    }
};

}  // namespace

TEST(LiveViewEnd, RecordsStillQueuedWhenTheThreadEndsAreFreed)
{
    auto shared = BufferOf(SolidJpeg(64, 36, kFrameColor));
    auto feature = std::make_shared<HeldLiveView>();
    ASSERT_TRUE(feature->Begin());
    ASSERT_TRUE(feature->PostThreadMsg(HeldLiveView::kHold, 0, 0, kThreadMsgTries));
    ASSERT_TRUE(feature->PostThreadMsg(orvel::platform::kWmQuit, 0, 0, kThreadMsgTries));
    for (int i = 0; i < 20; ++i) {
        auto record = Record(L"A", shared, 64, 36);
        ASSERT_TRUE(feature->PostThreadMsg(orvel::display::kMsgLiveViewFrame, 0, reinterpret_cast<LPARAM>(record.get()),
                                           kThreadMsgTries));
        record.release();
    }
    feature->release.set_value();
    ASSERT_TRUE(WaitGui([&] { return feature->GetThreadId() == 0; }));
    EXPECT_EQ(shared.use_count(), 1);
}

// Frames stream to four windows from the bridge's side while the windows
// close and the feature ends (run under the thread sanitizer too).
TEST_F(LiveView, FramesStreamingWhileWindowsCloseAndTheFeatureEnds)
{
    auto shared = BufferOf(SolidJpeg(160, 90, kFrameColor));
    const std::wstring ids[] = {L"A", L"B", L"C", L"D"};
    for (const auto& id : ids)
        Open(id)->resize(320, 180);
    std::atomic<bool> streaming{true};
    auto feature = m_feature;
    std::thread bridge([&] {
        while (streaming) {
            for (const auto& id : ids) {
                auto record = Record(id, shared, 160, 90);
                if (feature->PostThreadMsg(orvel::display::kMsgLiveViewFrame, 0, reinterpret_cast<LPARAM>(record.get()),
                                           1))
                    record.release();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QTest::qWait(100);
    for (const auto& id : ids) {
        m_feature->CloseFeatureWindow(id);
        QTest::qWait(30);
        if (id == L"B") {
            std::thread ender([&] { feature->End(5000); });
            QTest::qWait(30);
            ender.join();
        }
    }
    streaming = false;
    bridge.join();
    feature.reset();
    m_feature.reset();
    EXPECT_TRUE(WaitGui([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shared.use_count() == 1;
    }));
}

TEST_F(LiveView, APictureLargerThanItsFramesDeclaredAreaOrCutShortLeavesTheBackground)
{
    LogCapture log;
    orvel::test::LineLimiterClock clock;  // a minute between the cases: each writes its line
    auto window = Open(L"S1");
    window->resize(640, 360);
    const std::string whole = SolidJpeg(800, 450, kFrameColor);
    struct Case {
        const char* what;
        std::string bytes;
        int width, height;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"wider than declared", whole, 799, 450, "picture size 800x450 above the limit 799x450"},
        {"taller than declared", whole, 800, 449, "picture size 800x450 above the limit 800x449"},
        {"cut short", whole.substr(0, whole.size() / 2), 800, 450, "JPEG data: "},
    };
    const auto centre = [&] { return Render(*window).pixelColor(320, 180); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Feed(Record(L"S1", BufferOf(whole), 800, 450)));
        ASSERT_TRUE(WaitGui([&] { return Near(centre(), kFrameColor); }));
        log.Clear();
        clock.NextMinute();
        ASSERT_TRUE(Feed(Record(L"S1", BufferOf(c.bytes), c.width, c.height)));
        EXPECT_TRUE(WaitGui([&] { return centre() == kBackground; }));
        EXPECT_TRUE(log.ContainsPrefix(3, "orvel::CImageFromMemoryBuffer load image failed with " + c.why))
            << ::testing::PrintToString(log.Lines());
    }
}

TEST_F(LiveView, AFramesPictureIsDecodedOnceAndEveryPaintDrawsIt)
{
    auto window = Open(L"S1");
    window->resize(640, 360);
    auto bytes = BufferOf(SolidJpeg(640, 360, kFrameColor));
    ASSERT_TRUE(FeedAndWait(*window, Record(L"S1", bytes, 640, 360)));
    // Spoilt once handed over, the bytes are not read again: paints at any
    // size still show the picture.
    std::fill(bytes->GetData(), bytes->GetData() + bytes->GetSize(), std::uint8_t(0));
    EXPECT_TRUE(Near(Render(*window).pixelColor(320, 180), kFrameColor));
    window->resize(500, 400);
    EXPECT_TRUE(Near(Render(*window).pixelColor(250, 200), kFrameColor));
}

// No picture is decoded larger than the virtual screen: a larger student
// screen shows scaled down to fit; a frame that cannot be is refused with a
// line naming the student, and the window keeps the picture it showed. A
// progressive picture is held whole while it is decoded, whatever the scale:
// it shows when that takes no more than a picture of the screen would.
TEST_F(LiveView, AFrameLargerThanTheScreenShowsScaledToFitOrIsRefusedAndTheWindowKeepsItsPicture)
{
    LogCapture log;
    SteppedClock clock;
    m_feature->SetClockForTests(clock.Now());
    ScopedScreens screen(200, 100);
    auto window = Open(L"S1", L"Pupil\nS2");
    const QColor kShown(0x30, 0x90, 0x40);
    const auto shown = BufferOf(SolidJpeg(100, 50, kShown));
    struct Case {
        const char* what;
        std::string bytes;
        int width, height;
        QSize decoded;       // empty: refused
        std::string reason;  // of a refusal; empty: it does not fit
    };
    const std::vector<Case> cases = {
        {"as large as the screen", SolidJpeg(200, 100, kFrameColor), 200, 100, {200, 100}, {}},
        {"one wider", SolidJpeg(201, 100, kFrameColor), 201, 100, {176, 88}, {}},
        {"one taller", SolidJpeg(200, 101, kFrameColor), 200, 101, {175, 89}, {}},
        {"eight times the screen", SolidJpeg(1600, 800, kFrameColor), 1600, 800, {200, 100}, {}},
        {"one wider than eight times", SolidJpeg(1601, 800, kFrameColor), 1601, 800, {}, {}},
        {"one taller than eight times", SolidJpeg(1600, 801, kFrameColor), 1600, 801, {}, {}},
        {"a PNG one wider", SolidPng(201, 100, kFrameColor), 201, 100, {}, {}},
        {"progressive, as large as the screen", SolidJpeg(200, 100, kFrameColor, TJFLAG_PROGRESSIVE), 200, 100,
         {200, 100}, {}},
        // 26 x 13 blocks of three components held, against 28 x 16 of the screen's.
        {"progressive, one wider", SolidJpeg(201, 100, kFrameColor, TJFLAG_PROGRESSIVE), 201, 100, {176, 88}, {}},
        {"progressive, twice the screen", SolidJpeg(400, 200, kFrameColor, TJFLAG_PROGRESSIVE), 400, 200, {},
         "picture size 400x200 read in several scans does not fit in 200x100: the decoder would hold 480000 "
         "bytes of it"},
    };
    const auto centre = [&] { return Render(*window).pixelColor(window->width() / 2, window->height() / 2); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Feed(Record(L"S1", shown, 100, 50)));
        ASSERT_TRUE(WaitGui([&] { return window->GetPictureSize() == QSize(100, 50); }));
        log.Clear();
        clock.Advance(CLiveViewDisplayFeature::kRefusalLogInterval);  // each refusal its own line
        ASSERT_TRUE(Feed(Record(L"S1", BufferOf(c.bytes), c.width, c.height)));
        if (!c.decoded.isEmpty()) {
            EXPECT_TRUE(WaitGui([&] { return window->GetPictureSize() == c.decoded; }))
                << ::testing::PrintToString(window->GetPictureSize());
            EXPECT_TRUE(Near(centre(), kFrameColor));
            continue;
        }
        const std::string reason = !c.reason.empty() ? c.reason
                                                     : "picture size " + std::to_string(c.width) + "x" +
                                                           std::to_string(c.height) + " does not fit in 200x100";
        const std::string line =
            "CLiveViewDisplayFeature::OnLiveViewFrameReceived - frame of student S1 (Pupil\\nS2) refused: " + reason;
        EXPECT_TRUE(WaitGui([&] { return log.Contains(2, line); })) << ::testing::PrintToString(log.Lines());
        // Once the feature's thread is past the frame, all it handed the
        // window is in the window's queue.
        ASSERT_TRUE(PassTheFeaturesThread());
        EXPECT_EQ(window->GetPictureSize(), QSize(100, 50));
        EXPECT_TRUE(Near(centre(), kShown));
    }
}

// A picture hidden behind a marker the decoder reads without a length (the
// restart markers and TEM) is judged as the decoder reads it: a progressive
// picture of twice the screen, which it would hold whole, is refused
// however small a one-pass picture a reader taking a length after every
// marker finds further on, and the window keeps what it showed.
TEST_F(LiveView, APictureHiddenBehindAMarkerWithoutALengthIsJudgedAsTheDecoderReadsIt)
{
    LogCapture log;
    SteppedClock clock;
    m_feature->SetClockForTests(clock.Now());
    ScopedScreens screen(1600, 1000);
    auto window = Open(L"S1", L"Pupil");
    const QColor kShown(0x30, 0x90, 0x40);
    const auto shown = BufferOf(SolidJpeg(160, 100, kShown));
    static const std::vector<std::uint8_t> hidden = orvel::sim::HiddenProgressiveJpeg(0xD0, 3200, 2000);
    ASSERT_FALSE(hidden.empty());
    // 400 x 250 blocks held whole, against 50 x 32 of the screen's three components.
    const std::string reason = "picture size 3200x2000 read in several scans does not fit in 1600x1000: the decoder "
                               "would hold 12800000 bytes of it";
    const auto centre = [&] { return Render(*window).pixelColor(window->width() / 2, window->height() / 2); };
    for (const std::uint8_t marker : {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0x01}) {
        SCOPED_TRACE(::testing::Message() << "behind FF " << std::hex << int(marker));
        auto bytes = hidden;
        bytes[3] = marker;
        // As the decoder reads it, and as it decodes it for the screen.
        orvel::ui::Size sides;
        ASSERT_TRUE(orvel::ui::ReadImageSize(bytes.data(), bytes.size(), sides));
        EXPECT_EQ(sides, (orvel::ui::Size{3200, 2000}));
        auto limits = orvel::ui::StudentPictureLimits(sides);
        limits.fitSides = orvel::ui::Size{1600, 1000};
        QImage decoded(2, 2, QImage::Format_RGB32);
        std::string error;
        EXPECT_FALSE(orvel::ui::DecodeImage(bytes.data(), bytes.size(), decoded, limits, &error));
        EXPECT_EQ(error, reason);
        EXPECT_TRUE(decoded.isNull());

        ASSERT_TRUE(Feed(Record(L"S1", shown, 160, 100)));
        ASSERT_TRUE(WaitGui([&] { return window->GetPictureSize() == QSize(160, 100); }));
        log.Clear();
        clock.Advance(CLiveViewDisplayFeature::kRefusalLogInterval);
        ASSERT_TRUE(Feed(Record(L"S1", BufferOf(std::string(bytes.begin(), bytes.end())), 3200, 2000)));
        EXPECT_TRUE(WaitGui([&] {
            return log.Contains(
                2, "CLiveViewDisplayFeature::OnLiveViewFrameReceived - frame of student S1 (Pupil) refused: " + reason);
        })) << ::testing::PrintToString(log.Lines());
        ASSERT_TRUE(PassTheFeaturesThread());
        EXPECT_EQ(window->GetPictureSize(), QSize(160, 100));
        EXPECT_TRUE(Near(centre(), kShown));
    }
}

// A frame whose picture has more scans than any encoder writes is refused
// at the scan past the limit, written about in the student's once-a-minute
// line, and the window keeps what it showed; a picture at the limit and an
// honest progressive one show.
TEST_F(LiveView, AFrameOfMoreScansThanAnEncoderWritesIsRefusedAndTheWindowKeepsItsPicture)
{
    using orvel::sim::ScanSplit;
    constexpr int kLimit = ::platform::image::kMaxJpegScans;
    LogCapture log;
    SteppedClock clock;
    m_feature->SetClockForTests(clock.Now());
    ScopedScreens screen(1600, 1000);
    auto window = Open(L"S1", L"Pupil");
    const QColor kShown(0x30, 0x90, 0x40);
    const auto shown = BufferOf(SolidJpeg(160, 100, kShown));
    const std::uint32_t rgb = kFrameColor.rgb() & 0xFFFFFF;
    const auto many = [&](int scans, int components, ScanSplit split) {
        const auto bytes = orvel::sim::ManyScanJpeg(640, 400, scans, components, split, rgb);
        return std::string(bytes.begin(), bytes.end());
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"whole-band refinements, one past the limit", many(kLimit + 1, 3, ScanSplit::WholeBand), false},
        {"grey, every coefficient alone", many(1 + 63 * 11, 1, ScanSplit::EachCoefficient), false},
        {"colour, every coefficient alone", many(1 + 3 * 63 * 11, 3, ScanSplit::EachCoefficient), false},
        {"whole-band refinements, at the limit", many(kLimit, 3, ScanSplit::WholeBand), true},
        {"honest progressive", SolidJpeg(640, 400, kFrameColor, TJFLAG_PROGRESSIVE), true},
    };
    const std::string line = "CLiveViewDisplayFeature::OnLiveViewFrameReceived - frame of student S1 (Pupil) "
                             "refused: JPEG data: more than " +
                             std::to_string(kLimit) + " scans";
    const auto centre = [&] { return Render(*window).pixelColor(window->width() / 2, window->height() / 2); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.bytes.size(), 2u);
        ASSERT_TRUE(Feed(Record(L"S1", shown, 160, 100)));
        ASSERT_TRUE(WaitGui([&] { return window->GetPictureSize() == QSize(160, 100); }));
        log.Clear();
        clock.Advance(CLiveViewDisplayFeature::kRefusalLogInterval);
        if (c.taken) {
            ASSERT_TRUE(Feed(Record(L"S1", BufferOf(c.bytes), 640, 400)));
            EXPECT_TRUE(WaitGui([&] { return window->GetPictureSize() == QSize(640, 400); }));
            EXPECT_TRUE(Near(centre(), kFrameColor));
            continue;
        }
        // Three in a row: one line within the minute (it counts the
        // previous case's refusals since its own line).
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(Feed(Record(L"S1", BufferOf(c.bytes), 640, 400)));
        ASSERT_TRUE(PassTheFeaturesThread());
        std::vector<std::string> lines;
        for (const auto& [level, text] : log.Lines())
            if (text.find("refused") != std::string::npos || text.find("failed") != std::string::npos)
                lines.push_back(text.substr(0, line.size()));
        EXPECT_EQ(lines, std::vector<std::string>{line}) << ::testing::PrintToString(log.Lines());
        EXPECT_TRUE(log.ContainsPrefix(2, line));
        EXPECT_EQ(window->GetPictureSize(), QSize(160, 100));
        EXPECT_TRUE(Near(centre(), kShown));
    }
}

// A computer whose frames are refused one after another is written about
// once a minute, each line counting the frames refused since the last, of
// whichever of its students; each computer has a minute of its own, and a
// window opened again starts afresh.
TEST_F(LiveView, AComputersRefusedFramesAreLoggedOnceAMinuteWithTheCountSince)
{
    LogCapture log;
    SteppedClock clock;
    m_feature->SetClockForTests(clock.Now());
    ScopedScreens screen(200, 100);
    auto first = Open(L"S1", L"One");
    auto second = Open(L"S2", L"Two");
    auto third = Open(L"S3", L"Three");  // on S1's computer
    const auto refused = BufferOf(SolidJpeg(1601, 800, kFrameColor));
    const auto feedRefused = [&](const std::wstring& id, int frames) {
        for (int i = 0; i < frames; ++i) {
            auto record = Record(id, refused, 1601, 800);
            record->m_nComputer = id == L"S2" ? 0x0300007Fu : 0x0200007Fu;
            ASSERT_TRUE(Feed(std::move(record)));
        }
        ASSERT_TRUE(PassTheFeaturesThread());
    };
    const auto lines = [&](const std::string& name) {
        std::vector<std::string> found;
        for (const auto& [level, text] : log.Lines())
            if (level == 2 && text.find(" (" + name + ") refused: ") != std::string::npos)
                found.push_back(text.substr(text.find("refused: ")));
        return found;
    };
    const std::string refusal = "refused: picture size 1601x800 does not fit in 200x100";
    using Lines = std::vector<std::string>;

    ASSERT_NO_FATAL_FAILURE(feedRefused(L"S1", 3));
    EXPECT_EQ(lines("One"), Lines{refusal});
    ASSERT_NO_FATAL_FAILURE(feedRefused(L"S2", 1));
    EXPECT_EQ(lines("Two"), Lines{refusal}) << "a computer of its own is written about at once";
    ASSERT_NO_FATAL_FAILURE(feedRefused(L"S3", 1));
    EXPECT_EQ(lines("Three"), Lines{}) << "another student of a computer written about within the minute";
    clock.Advance(CLiveViewDisplayFeature::kRefusalLogInterval - std::chrono::seconds(1));
    ASSERT_NO_FATAL_FAILURE(feedRefused(L"S1", 1));
    EXPECT_EQ(lines("One"), Lines{refusal}) << "not yet a minute";
    clock.Advance(std::chrono::seconds(1));
    ASSERT_NO_FATAL_FAILURE(feedRefused(L"S1", 1));
    const Lines twoLines = {refusal, refusal + "; 4 more refused since the last line"};
    EXPECT_EQ(lines("One"), twoLines);
    // The next minute runs from that line, and its count from there too:
    // not from the first refusal, nor from the first one after the line.
    clock.Advance(std::chrono::seconds(30));
    ASSERT_NO_FATAL_FAILURE(feedRefused(L"S1", 1));
    EXPECT_EQ(lines("One"), twoLines) << "half a minute after the last line";
    clock.Advance(std::chrono::seconds(30));
    ASSERT_NO_FATAL_FAILURE(feedRefused(L"S1", 1));
    const Lines threeLines = {refusal, refusal + "; 4 more refused since the last line",
                              refusal + "; 1 more refused since the last line"};
    EXPECT_EQ(lines("One"), threeLines);

    // Closed and opened again: its next refusal is written at once.
    first->close();
    ASSERT_TRUE(WaitGui([&] { return !m_feature->FindFeatureWindow(L"S1"); }));
    first = Open(L"S1", L"One");
    ASSERT_NO_FATAL_FAILURE(feedRefused(L"S1", 1));
    Lines reopened = threeLines;
    reopened.push_back(refusal);
    EXPECT_EQ(lines("One"), reopened);
    EXPECT_EQ(lines("Two").size(), 1u);
}

// Damaged frame after frame from one student: the line once a minute for
// that student, with how many came since; another student's line is its own.
TEST_F(LiveView, AStudentsDamagedFramesAreLoggedOnceAMinuteWithTheCountSince)
{
    LogCapture log;
    orvel::test::LineLimiterClock clock;
    auto first = Open(L"S1", L"One");
    auto second = Open(L"S2", L"Two");
    const auto damaged = BufferOf(std::string("\xFF\xD8\xFF\xE0garbage", 11));
    const auto feedDamaged = [&](const std::wstring& id) {
        ASSERT_TRUE(Feed(Record(id, damaged, 640, 360)));
        ASSERT_TRUE(PassTheFeaturesThread());
    };
    const auto lines = [&] {
        std::vector<std::string> found;
        for (const auto& [level, text] : log.Lines())
            if (level == 3 && text.rfind(orvel::kDamagedPictureLine, 0) == 0)
                found.push_back(text);
        return found;
    };
    constexpr int kFlood = 20;
    for (int i = 0; i < kFlood; ++i)
        ASSERT_NO_FATAL_FAILURE(feedDamaged(L"S1"));
    ASSERT_EQ(lines().size(), 1u) << ::testing::PrintToString(log.Lines());
    const std::string line = lines()[0];
    EXPECT_EQ(line.find(" since the last line)"), std::string::npos) << line;
    ASSERT_NO_FATAL_FAILURE(feedDamaged(L"S2"));
    EXPECT_EQ(lines(), (std::vector<std::string>{line, line})) << "a student of its own is written about at once";

    clock.NextMinute();
    ASSERT_NO_FATAL_FAILURE(feedDamaged(L"S1"));
    const std::string counted = line + " (" + std::to_string(kFlood) + " times since the last line)";
    EXPECT_EQ(lines(), (std::vector<std::string>{line, line, counted}));
}

// With no screen known, a frame is fitted to a common screen's sides, not
// decoded at any size the student sends.
TEST_F(LiveView, WithoutAScreenAFrameIsFittedToACommonScreen)
{
    ScopedScreens none(0, 0);
    ASSERT_TRUE(orvel::ui::GetVirtualScreenRect().IsEmpty());
    auto window = Open(L"S1");
    EXPECT_EQ(window->GetPictureBound(), CLiveViewDisplayFeature::kUnknownScreenSides);
    EXPECT_EQ(window->GetPictureBound(), (orvel::ui::Size{1920, 1080}));
    ASSERT_TRUE(Feed(Record(L"S1", BufferOf(SolidJpeg(3840, 2160, kFrameColor)), 3840, 2160)));
    EXPECT_TRUE(WaitGui([&] { return window->GetPictureSize() == QSize(1920, 1080); }))
        << ::testing::PrintToString(window->GetPictureSize());
}
