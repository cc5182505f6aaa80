/*
 * Exercises a document together with its views, its frame and the command router. The views of a
 * test write to one shared log, so the log's order is the order in which they were told. The frame
 * notes the title at each caption update, and the start document notes which of its entry points
 * ran and can refuse. Each test declares the log and the document before the views, because a view
 * holds a reference to the log and leaves its document when destroyed.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/Document.h"

using namespace orvel::ui;

namespace {

// One update as a view received it. The pointers serve to check identity and own nothing.
struct Heard {
    std::string view;
    View* sender;
    long hint;
    HintObject* object;
};

class NameHint : public HintObject {
public:
    std::wstring name = L"pc-7";
};

class RecordingView : public View {
public:
    RecordingView(std::string name, std::vector<Heard>& log, unsigned handles = 0)
        : m_name(std::move(name)), m_log(log), m_nHandles(handles)
    {
    }
    void OnUpdate(View* sender, long hint, HintObject* object) override { m_log.push_back({m_name, sender, hint, object}); }
    bool OnCommand(unsigned id) override
    {
        // A view handles a single id. With the default of 0 it declines both ids used below, 40
        // and 41.
        if (id != m_nHandles)
            return false;
        ++commands;
        return true;
    }
    bool OnUpdateCommand(unsigned id, CommandState& state) override
    {
        if (id != m_nHandles)
            return false;
        state.enabled = true;
        return true;
    }
    int commands = 0;

private:
    std::string m_name;
    std::vector<Heard>& m_log;
    unsigned m_nHandles;
};

class TitleFrame : public IDocumentFrame {
public:
    explicit TitleFrame(Document& doc) : m_doc(doc) {}
    void OnUpdateFrameTitle(bool add) override
    {
        // The title is read from the document at the moment of the call, so the document must
        // store a new title before it tells its frame.
        if (add)
            captions.push_back(m_doc.GetTitle());
    }
    std::vector<std::wstring> captions;

private:
    Document& m_doc;
};

class StartDocument : public Document {
public:
    bool OnNewDocument() override
    {
        calls.push_back(L"new");
        // The call is recorded even when it is refused, so a test can see that it was tried.
        return accept;
    }
    bool OnOpenDocument(const std::wstring& path) override
    {
        calls.push_back(L"open " + path);
        return accept;
    }
    // As the classroom document does: nothing is recorded.
    void SetPathName(const std::wstring& path) override { calls.push_back(L"path " + path); }
    std::vector<std::wstring> calls;
    bool accept = true;
};

}  // namespace

TEST(Document, HintsReachEveryViewInOrderButTheSenderWithTheirObject)
{
    std::vector<Heard> log;
    Document doc;
    RecordingView thumbnails("thumbnails", log), computers("computers", log);
    doc.AddView(&thumbnails);
    doc.AddView(&computers);
    EXPECT_EQ(thumbnails.GetDocument(), &doc);

    NameHint hint;
    // The sender already knows of its own change and is skipped, which leaves one entry in the
    // log.
    doc.UpdateAllViews(&computers, 3, &hint);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].view, "thumbnails");
    EXPECT_EQ(log[0].sender, &computers);
    EXPECT_EQ(log[0].hint, 3);
    EXPECT_EQ(log[0].object, &hint);

    log.clear();
    // With a null sender no view is skipped, and the omitted object arrives as null.
    doc.UpdateAllViews(nullptr, 9);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].view, "thumbnails");
    EXPECT_EQ(log[1].view, "computers");
    EXPECT_EQ(log[1].object, nullptr);
}

TEST(Document, AViewThatIsDestroyedLeavesItsDocument)
{
    std::vector<Heard> log;
    Document doc;
    RecordingView kept("kept", log);
    doc.AddView(&kept);
    {
        RecordingView gone("gone", log);
        doc.AddView(&gone);
        ASSERT_EQ(doc.GetViews().size(), 2u);
    }
    // Had the document kept the pointer to the view destroyed above, this would call into a dead
    // object.
    doc.UpdateAllViews(nullptr, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].view, "kept");
}

TEST(Document, StartWithoutAnArgumentMakesANewDocumentAndSendsTheInitialUpdate)
{
    std::vector<Heard> log;
    StartDocument doc;
    TitleFrame frame(doc);
    doc.SetFrame(&frame);
    RecordingView a("a", log), b("b", log);
    doc.AddView(&a);
    doc.AddView(&b);

    ASSERT_TRUE(StartSingleDocument(doc, {}));
    EXPECT_EQ(doc.calls, std::vector<std::wstring>{L"new"});
    ASSERT_EQ(log.size(), 2u);
    for (const auto& heard : log) {
        EXPECT_EQ(heard.hint, kInitialUpdateHint);
        EXPECT_EQ(heard.sender, nullptr);
    }
    EXPECT_EQ(frame.captions, std::vector<std::wstring>{DefaultDocumentTitle()}) << "the caption once, when open";
}

TEST(Document, StartWithAnArgumentOpensItAndAFailureStopsThere)
{
    std::vector<Heard> log;
    StartDocument doc;
    TitleFrame frame(doc);
    doc.SetFrame(&frame);
    RecordingView view("v", log);
    doc.AddView(&view);

    // Only the first argument is opened, and its path is set after the open has succeeded.
    ASSERT_TRUE(StartSingleDocument(doc, {L"/home/t/Classrooms/ab12", L"ignored"}));
    EXPECT_EQ(doc.calls, (std::vector<std::wstring>{L"open /home/t/Classrooms/ab12", L"path /home/t/Classrooms/ab12"}));
    EXPECT_EQ(log.size(), 1u);

    StartDocument refusing;
    refusing.accept = false;
    TitleFrame other(refusing);
    refusing.SetFrame(&other);
    RecordingView second("second", log);
    refusing.AddView(&second);
    log.clear();
    // Both ways of starting are refused here, first the open and then the new document.
    EXPECT_FALSE(StartSingleDocument(refusing, {L"x"}));
    EXPECT_FALSE(StartSingleDocument(refusing, {}));
    EXPECT_TRUE(log.empty()) << "no initial update after a refused start";
    EXPECT_TRUE(other.captions.empty());
}

TEST(Document, TheTitleGoesToTheFrame)
{
    Document doc;
    TitleFrame frame(doc);
    doc.SetFrame(&frame);
    doc.SetTitle(L"Orvel Teacher - Room 4");
    EXPECT_EQ(frame.captions, std::vector<std::wstring>{L"Orvel Teacher - Room 4"});
}

TEST(Document, CommandsThatTheActiveViewLeavesReachTheOtherViews)
{
    constexpr unsigned kSort = 40, kNobody = 41;
    std::vector<Heard> log;
    Document doc;
    RecordingView computers("computers", log), thumbnails("thumbnails", log, kSort);
    doc.AddView(&computers);
    doc.AddView(&thumbnails);
    View* active = &computers;

    // The lambda captures the variable by reference, so the target follows a later change of the
    // active view.
    OtherViewsCommandTarget others(doc, [&] { return active; });
    CommandRouter router;
    // Targets are asked in this order. For kSort the computers view declines, and the command gets
    // to the thumbnails view through the last target.
    router.SetTargets({active, &doc, &others});
    CommandState sortState, nobodyState;
    router.AddCommand(kSort, [&](const CommandState& s) { sortState = s; });
    router.AddCommand(kNobody, [&](const CommandState& s) { nobodyState = s; });

    EXPECT_TRUE(router.Execute(kSort));
    EXPECT_EQ(thumbnails.commands, 1);
    EXPECT_TRUE(sortState.enabled);
    EXPECT_FALSE(router.Execute(kNobody));
    EXPECT_FALSE(nobodyState.enabled);

    // The view to skip is the active one: when it is active, it is not asked twice.
    active = &thumbnails;
    // The thumbnails view is skipped as the active one and the computers view declines, so the
    // result is false and the count stays at 1.
    EXPECT_FALSE(doc.RouteCmdToAllViews(active, kSort));
    EXPECT_EQ(thumbnails.commands, 1);
}
