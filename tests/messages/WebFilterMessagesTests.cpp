// Web-filter start and stop, and their legacy forms that carry nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "command/messages/OrvelFixedMemStorage.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageWebFilterStart.h"
#include "command/messages/OrvelMessageWebFilterStartLegacy.h"
#include "command/messages/OrvelMessageWebFilterStop.h"
#include "command/messages/OrvelMessageWebFilterStopLegacy.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "tests/messages/MessagesTestBytes.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;

namespace {

using MessagePtr = std::shared_ptr<COrvelMessageBase>;

// Log capture comes from LoggedTest, so each test can check what was logged, or that nothing was.
class WebFilterMessages : public LoggedTest {
protected:
    static bool LoadFrom(COrvelMessageBase& message, const char* hex)
    {
        // The bytes stay in a local until Load returns, because the storage is built on a pointer
        // to them.
        const Bytes bytes = Hex(hex);
        COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return message.Load(in);
    }
};

}  // namespace

TEST_F(WebFilterMessages, WireForms)
{
    // The two-byte forms are the message type followed by the version, as in 33 01. The legacy
    // classes report the same class names as the current ones but have an empty form.
    const struct {
        const char* name;
        MessagePtr message;
        const char* bytes;
        const char* className;
    } cases[] = {
        {"start", std::make_shared<COrvelMessageWebFilterStart>(), "33 01", "COrvelMessageWebFilterStart"},
        {"stop", std::make_shared<COrvelMessageWebFilterStop>(), "34 01", "COrvelMessageWebFilterStop"},
        {"legacy start", std::make_shared<COrvelMessageWebFilterStartLegacy>(), "", "COrvelMessageWebFilterStart"},
        {"legacy stop", std::make_shared<COrvelMessageWebFilterStopLegacy>(), "", "COrvelMessageWebFilterStop"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message->m_nMsgVersion, 1) << c.name;
        EXPECT_EQ(c.message->GetClassName(), c.className) << c.name;
        COrvelMemStorage out;
        ASSERT_TRUE(c.message->Save(out)) << c.name;
        EXPECT_EQ(ToHex(Written(out)), ToHex(Hex(c.bytes))) << c.name;
        // Starts at 99 so that the 0 expected for the legacy forms must really be written by
        // GetSerializedSize.
        std::uint32_t size = 99;
        ASSERT_TRUE(c.message->GetSerializedSize(size));
        EXPECT_EQ(size, Hex(c.bytes).size()) << c.name;
        // The message that was just saved reads its own bytes back; for the legacy forms this is a
        // load from zero bytes.
        EXPECT_TRUE(LoadFrom(*c.message, c.bytes)) << c.name;
    }
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(WebFilterMessages, AnOlderPeerKeepsItsVersionAndANewerOneIsLoweredSilently)
{
    COrvelMessageWebFilterStart start;
    // Version 0 is below the supported 1 and is kept as received, while version 5 below is cut
    // down to 1. Neither case may log anything.
    ASSERT_TRUE(LoadFrom(start, "33 00"));
    EXPECT_EQ(start.m_nMsgVersion, 0);

    COrvelMessageWebFilterStop stop;
    ASSERT_TRUE(LoadFrom(stop, "34 05"));
    EXPECT_EQ(stop.m_nMsgVersion, 1);
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(WebFilterMessages, AWrongHeaderFailsWithTheBaseClassText)
{
    COrvelMessageWebFilterStart start;
    // 34 is the type of the stop message, so start must refuse it. The failure is reported as one
    // of the base class, and the separate text about an invalid type must not appear.
    EXPECT_FALSE(LoadFrom(start, "34 01"));
    EXPECT_LOGGED(3, "COrvelMessageWebFilterStart::Load - failed to load base class.");
    EXPECT_NOT_LOGGED("COrvelMessageWebFilterStart::Load - invalid message type.");

    COrvelMessageWebFilterStop stop;
    // A lone type byte without its version is an incomplete header.
    EXPECT_FALSE(LoadFrom(stop, "34"));
    EXPECT_LOGGED(3, "COrvelMessageWebFilterStop::Load - failed to load base class.");
}

TEST_F(WebFilterMessages, AFailedSaveIsLogged)
{
    // The header needs two bytes, so a storage of one makes the save fail partway.
    std::uint8_t byte = 0;
    COrvelFixedMemStorage full(&byte, 1);
    COrvelMessageWebFilterStop stop;
    EXPECT_FALSE(stop.Save(full));
    EXPECT_LOGGED(3, "COrvelMessageWebFilterStop::Save - failed to save base class.");
}

TEST_F(WebFilterMessages, LegacyFormsReadAndWriteNothing)
{
    // A load from a null pointer with size 0 succeeds because the legacy forms need no bytes.
    COrvelReadOnlyMemStorage empty(nullptr, 0);
    EXPECT_TRUE(COrvelMessageWebFilterStartLegacy().Load(empty));
    EXPECT_TRUE(COrvelMessageWebFilterStopLegacy().Load(empty));
    // A read-only storage refuses every write, so nothing was attempted.
    EXPECT_TRUE(COrvelMessageWebFilterStartLegacy().Save(empty));

    COrvelMessageWebFilterStopLegacy stop;
    std::string dump;
    stop.Dump(dump);
    // The dump shows the class name without the legacy suffix. The type is still 52, or 0x34, the
    // same as for the current stop, although it is never written.
    EXPECT_EQ(dump, "| MessageType: COrvelMessageWebFilterStop\n| \tm_nMsgVersion: 1");
    EXPECT_EQ(stop.m_nMsgType, 52);
}
