// The members the teacher's file commands name, on their own: which member a
// completed transfer or a stop lets go when one session-layer id has named
// several members in turn.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command/manager/FileCommandMembers.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageFactory.h"

namespace {

std::shared_ptr<COrvelMessageBase> Start()
{
    return COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageFileTransferStart));
}

// The commands that still name `member`.
std::vector<int> CommandsOf(const CFileCommandMembers& members, const std::string& member)
{
    std::vector<int> commands;
    for (const auto& [command, message] : members.NamedFor(member))
        commands.push_back(command);
    return commands;
}

// An id goes from one session to the next: the transfer that completed on it
// was the one of the member named on it last, whichever member that is and
// whichever way the names sort.
TEST(FileCommandMembers, ACompletedTransferLetsGoTheMemberNamedLastOnItsId)
{
    struct Row {
        const char* first;  // named on 1002 first
        const char* last;   // named on 1002 afterwards
    };
    for (const Row row : {Row{"alice", "bob"}, Row{"bob", "alice"}}) {
        SCOPED_TRACE(row.last);
        CFileCommandMembers members;
        members.Remember(7, {{row.first, 1002}, {row.last, 1003}}, Start());
        members.Remember(8, {{row.last, 1003}}, Start());
        // The last one comes back on the first one's old id.
        members.NamedOn(row.last, 1002);

        members.ForgetCompleted(7, 1002);
        EXPECT_EQ(CommandsOf(members, row.first), std::vector<int>{7});
        EXPECT_EQ(CommandsOf(members, row.last), std::vector<int>{8}) << "its other command stays";

        // Then the first one's, the only member left on the id in command 7.
        members.ForgetCompleted(7, 1002);
        EXPECT_TRUE(CommandsOf(members, row.first).empty());
        // In command 8 too the last one is named on its new id, not its old.
        members.ForgetCompleted(8, 1003);
        EXPECT_EQ(CommandsOf(members, row.last), std::vector<int>{8});
        members.ForgetCompleted(8, 1002);
        EXPECT_TRUE(CommandsOf(members, row.last).empty());
    }
}

// The teacher's stop lets go of the members it names, there or away, and of
// those on the ids it names; other commands and members stay.
TEST(FileCommandMembers, AStopLetsGoTheNamedMembersAndThoseOnTheNamedIdsOfItsCommandOnly)
{
    CFileCommandMembers members;
    members.Remember(7, {{"alice", 1002}, {"bob", 1003}, {"carol", 1004}, {"", 1005}}, Start());
    members.Remember(8, {{"alice", 1002}}, Start());

    members.Forget(7, {"alice"}, {1004});
    EXPECT_EQ(CommandsOf(members, "alice"), std::vector<int>{8});
    EXPECT_EQ(CommandsOf(members, "bob"), std::vector<int>{7});
    EXPECT_TRUE(CommandsOf(members, "carol").empty());
    EXPECT_TRUE(CommandsOf(members, "").empty()) << "a member without an id is never kept";

    members.ForgetAll();
    EXPECT_TRUE(CommandsOf(members, "alice").empty());
    EXPECT_TRUE(CommandsOf(members, "bob").empty());
}

}  // namespace
