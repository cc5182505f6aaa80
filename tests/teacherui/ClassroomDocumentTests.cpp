// The classroom document: start-up with and without an argument, switching
// classrooms by the class state, the title, the computers the discovery
// reports, dismissing and selecting students, and the hints every change sends.
#include "tests/teacherui/ClassroomViewsSupport.h"

namespace orvel::test {
namespace {

using Document = ClassroomViewsTest;

// Start-up succeeds in all three situations; the difference lies in m_nStartupMessageId, which is
// 153 with no classrooms, 141 with classrooms but no default, and 0 once a classroom has been
// opened.
TEST_F(Document, StartUpWithoutAnArgumentLeavesTheRightMessagePendingOrOpensTheDefault)
{
    {
        SCOPED_TRACE("no classroom defined");
        // A document of its own per step, so that no state from one start-up reaches the next.
        COrvelTeacherDoc doc;
        EXPECT_TRUE(ui::StartSingleDocument(doc, {}));
        EXPECT_EQ(doc.m_nStartupMessageId, 153);
        EXPECT_TRUE(doc.GetClassroomId().empty());
        EXPECT_EQ(doc.GetTitle(), ui::DefaultDocumentTitle());
    }
    NewClassroom(L"Physics");
    {
        SCOPED_TRACE("classrooms without a default");
        COrvelTeacherDoc doc;
        EXPECT_TRUE(ui::StartSingleDocument(doc, {}));
        EXPECT_EQ(doc.m_nStartupMessageId, 141);
        EXPECT_TRUE(doc.GetClassroomId().empty());
    }
    const auto history = NewClassroom(L"History", true);
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_doc.m_nStartupMessageId, 0);
    EXPECT_EQ(m_doc.GetClassroomId(), history);
    EXPECT_EQ(m_doc.GetTitle(), L"OrvelTeacher - History");
    ASSERT_FALSE(m_host->titles.empty());
    EXPECT_EQ(m_host->titles.back(), L"OrvelTeacher - History") << "the title reaches the frame's caption";
}

// Both slash and backslash separate. "/somewhere/<id>/" leaves an empty text after the last
// separator, so the default opens, while a bare id has no separator and is used as it stands.
TEST_F(Document, TheArgumentNamesTheClassroomByTheTextAfterTheLastSeparatorTakenWhole)
{
    const auto physics = NewClassroom(L"Physics");
    const auto history = NewClassroom(L"History", true);
    struct Case {
        std::wstring path;
        std::wstring opens;
    } cases[] = {
        {L"/home/teacher/Classrooms/" + physics, physics},
        {L"C:\\Users\\teacher\\" + physics, physics},
        {L"/home/teacher/Classrooms/" + physics + L".xml", history},  // the extension stays: the default opens
        {physics, physics},
        {L"/somewhere/" + physics + L"/", history},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromStdWString(c.path).toStdString());
        COrvelTeacherDoc doc;
        EXPECT_TRUE(ui::StartSingleDocument(doc, {c.path}));
        EXPECT_EQ(doc.GetClassroomId(), c.opens);
        EXPECT_TRUE(doc.GetPathName().empty()) << "nothing opened is recorded as a path";
    }
    // Without a default an unknown candidate fails the open.
    CTeacherSettings::SetDefaultClassroom(L"");
    // With no default to fall back on, an argument that names no classroom makes the start fail
    // and leaves no message pending. Without an argument the same situation succeeds with message
    // 141.
    COrvelTeacherDoc doc;
    EXPECT_FALSE(ui::StartSingleDocument(doc, {L"/x/" + physics + L".xml"}));
    EXPECT_EQ(doc.m_nStartupMessageId, 0);
    // An empty path is turned down before any classroom is looked for.
    EXPECT_FALSE(doc.OnOpenDocument(L""));
    EXPECT_TRUE(m_log.Contains(3, "COrvelTeacherDoc::OnOpenDocument - null input parameter"));
}

TEST_F(Document, SwitchingFollowsTheClassState)
{
    const auto physics = NewClassroom(L"Physics", true);
    const auto history = NewClassroom(L"History");
    ASSERT_TRUE(Start());
    ASSERT_EQ(m_doc.GetClassroomId(), physics);

    // Ids are trimmed; one that no saved classroom has opens nothing (in
    // other letter case it is the classroom's own: StartUpClassroom tests).
    EXPECT_FALSE(m_doc.OpenClassroom(L"0F0F0F0F-0000-0000-0000-000000000000"));
    EXPECT_FALSE(m_doc.OpenClassroom(L"   "));
    EXPECT_TRUE(m_log.Contains(3, "COrvelTeacherDoc::TryToUpdateClassroom - empty classroom id"));

    // In these two states the switch is refused without a box, so the user is asked only while a
    // class is started.
    for (int state : {1, 3}) {
        SCOPED_TRACE(state);
        m_doc.m_nClassroomState = state;
        EXPECT_FALSE(m_doc.OpenClassroom(history));
        EXPECT_TRUE(m_boxes.empty()) << "starting and stopping refuse silently";
    }
    // A value the document does not handle refuses the switch as well and writes the number to the
    // log.
    m_doc.m_nClassroomState = 7;
    EXPECT_FALSE(m_doc.OpenClassroom(history));
    EXPECT_TRUE(m_log.Contains(2, "COrvelTeacherDoc::TryToUpdateClassroom unknow state: 7"));

    m_doc.m_nClassroomState = eStarted;
    m_answers.push_back(ui::kIdNo);
    EXPECT_FALSE(m_doc.OpenClassroom(history));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, L"The class of \"Physics\" is running. Close it and open \"History\"?");
    EXPECT_EQ(m_boxes[0].flags, ui::kMbYesNo | ui::kMbIconQuestion);
    EXPECT_EQ(m_doc.GetClassroomId(), physics);
    // After a No the document stays on Physics and the views hear nothing.
    EXPECT_EQ(m_recorder.Count(eClassroomOpened), 0);

    m_answers.push_back(ui::kIdYes);
    // Set on purpose: the check that the flag is down afterwards then proves that opening a
    // classroom clears it.
    m_doc.SetModifiedFlag(true);
    EXPECT_TRUE(m_doc.OpenClassroom(L"  " + history + L"\t"));
    EXPECT_EQ(m_doc.GetClassroomId(), history);
    EXPECT_EQ(m_doc.GetTitle(), L"OrvelTeacher - History");
    EXPECT_FALSE(m_doc.IsModified());
    EXPECT_EQ(m_recorder.Count(eClassroomOpened), 1);

    // A stopped class needs no question, so the box count stays at two.
    m_doc.m_nClassroomState = eStopped;
    EXPECT_TRUE(m_doc.OpenClassroom(physics));
    EXPECT_EQ(m_doc.GetClassroomId(), physics);
    // The open classroom again: TRUE, no change, and still hint 1.
    EXPECT_TRUE(m_doc.OpenClassroom(physics));
    // Three openings: History, Physics, and Physics again although it was already open.
    EXPECT_EQ(m_recorder.Count(eClassroomOpened), 3);
    EXPECT_EQ(m_boxes.size(), 2u);
}

TEST_F(Document, ComputersAreKeptOncePerAddressAndOnlyThoseThatAreNoStudentsAreAnnounced)
{
    // Not made the default, so Start leaves the document without a classroom, as the next step
    // needs.
    const auto physics = NewClassroom(L"Physics");
    ASSERT_TRUE(Start());
    // No classroom open: a report is not kept, and nothing is written of it,
    // however many computers the network reports.
    for (std::uint32_t i = 0; i < 1000; ++i)
        Discover(L"PC-EARLY", 0x0100007F + (i << 8));
    // Log lines are pairs of level and text. None may come from the document, or a busy network
    // would flood the log.
    for (const auto& [level, text] : m_log.Lines())
        EXPECT_EQ(text.find("COrvelTeacherDoc::"), std::string::npos) << text;
    ASSERT_TRUE(m_doc.OpenClassroom(physics));
    // The student's machine has the same address as the later PC-STUDENT report and the same name
    // but for letter case.
    AddStudent(physics, L"pc-student", 0x0500000A);

    Discover(L"PC-B", 0x0200000A);
    Discover(L"PC-OTHER-NAME", 0x0200000A);  // the first report of an address wins
    Discover(L"PC-STUDENT", 0x0500000A);     // machine names compare without case
    Discover(L"PC-A", 0x0300000A);
    // Four reports, two announcements: the repeated address and the student's machine are left
    // out.
    EXPECT_EQ(m_recorder.Count(eComputerDiscovered), 2);
    std::list<std::shared_ptr<CComputerInfo>> listed;
    m_doc.GetComputersNotInClassroom(listed);
    std::vector<std::wstring> names;
    for (const auto& c : listed)
        names.push_back(c->m_strName);
    // PC-B at 0x0200000A comes before PC-A at 0x0300000A, so the order is not by name. The reports
    // made before the classroom was opened do not turn up either.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"PC-B", L"PC-A"})) << "in ascending address order";
    EXPECT_EQ(Names(m_host->computers->Tiles()), (std::vector<std::wstring>{L"PC-B", L"PC-A"}));

    // A null computer is logged and dropped.
    m_doc.AddComputer(nullptr);
    EXPECT_TRUE(m_log.Contains(3, "COrvelTeacherDoc::AddComputer - invalid parameter"));
}

TEST_F(Document, DismissingWithNothingSelectedStillAsksAndSendsAnEmptyList)
{
    const auto physics = NewClassroom(L"Physics", true);
    const auto anna = AddStudent(physics, L"ANNA-PC", 0x0A00000A);
    ASSERT_TRUE(Start());
    EXPECT_FALSE(m_doc.HasSelection());
    // Dismissing succeeds without a selection, and the hint goes out with no ids, so receivers
    // must cope with an empty list.
    ASSERT_TRUE(m_doc.DismissStudents());
    ASSERT_EQ(m_recorder.Count(eStudentsDismissed), 1);
    EXPECT_TRUE(m_recorder.seen_.back().ids.empty());

    // Selecting answers FALSE and tells the main window at once.
    EXPECT_FALSE(m_doc.SelectStudent(anna, true));
    // Counted right after the call with no event processing in between, so the message is sent and
    // not posted.
    EXPECT_EQ(m_host->Count(teacher::kWmStudentSelection), 1);
    EXPECT_TRUE(m_doc.HasSelection());
    ASSERT_TRUE(m_doc.DismissStudents());
    // Only the selected student's id travels with the hint.
    EXPECT_EQ(m_recorder.seen_.back().ids, std::list<std::wstring>{anna});
    EXPECT_EQ(Names(m_host->thumbnails->Tiles()), std::vector<std::wstring>{})
        << "the view removes the dismissed student's tile";
}

}  // namespace
}  // namespace orvel::test
