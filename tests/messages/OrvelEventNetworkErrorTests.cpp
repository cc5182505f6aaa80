/*
 * Pins down the observable behaviour of a network error event: its initial values, its refusal to
 * be serialized, the texts for its two enums and the exact layout of its dump. The texts are
 * checked through both the event's getters and the free conversion functions, so the two routes
 * must agree. Each test builds its own event, so no state passes between them and their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include "command/messages/OrvelEventNetworkError.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"

TEST(OrvelEventNetworkError, StartsAtZeroAndIsNeverSerialized)
{
    COrvelEventNetworkError event;
    EXPECT_EQ(event.m_nMsgType, 21);
    EXPECT_EQ(event.m_nMsgVersion, 0);
    EXPECT_EQ(static_cast<int>(event.m_eErrorSource), 0);
    EXPECT_EQ(static_cast<int>(event.m_eErrorCategory), 0);
    EXPECT_EQ(event.m_nErrorCode, 0);
    EXPECT_EQ(event.m_strErrorDescription, "");
    EXPECT_EQ(event.m_nGeneratorUserId, 0);
    EXPECT_EQ(event.GetClassName(), "COrvelEventNetworkError");

    COrvelMemStorage storage;
    // A refused save must also leave the storage empty, with not even the message type written.
    EXPECT_FALSE(event.Save(storage));
    std::uint32_t size = 0;
    storage.GetSize(size);
    EXPECT_EQ(size, 0u);
    // The first byte equals the event's own type, 21, so the refusal is not down to a foreign type
    // value.
    const std::uint8_t bytes[] = {21, 0};
    COrvelReadOnlyMemStorage in(bytes, 2);
    EXPECT_FALSE(event.Load(in));
    // Starting from 99 instead of 0 tells an untouched output from one that was set to zero.
    size = 99;
    EXPECT_FALSE(event.GetSerializedSize(size));
    EXPECT_EQ(size, 99u);
}

TEST(OrvelEventNetworkError, CategoryTexts)
{
    // The index is the enum's numeric value, so reordering enumerators breaks this table. Value
    // 10, one past the last named category, falls back to the same text as 0.
    const char* texts[] = {
        "NetworkErrorCategory::Unknown",
        "NetworkErrorCategory::eSend",
        "NetworkErrorCategory::eReceive",
        "NetworkErrorCategory::eReceiveCompletion",
        "NetworkErrorCategory::eConnect",
        "NetworkErrorCategory::eOpen",
        "NetworkErrorCategory::eClose",
        "NetworkErrorCategory::eBind",
        "NetworkErrorCategory::eReceiveTimedOut",
        "NetworkErrorCategory::eSendTimedOut",
        "NetworkErrorCategory::Unknown",
    };
    COrvelEventNetworkError event;
    for (int value = 0; value <= 10; ++value) {
        event.m_eErrorCategory = static_cast<NetworkErrorCategory>(value);
        EXPECT_EQ(event.GetErrorCategoryText(), texts[value]) << value;
        EXPECT_EQ(NetworkErrorCategoryToString(static_cast<NetworkErrorCategory>(value)), texts[value]);
    }
    EXPECT_EQ(NetworkErrorCategoryToString(static_cast<NetworkErrorCategory>(255)), "NetworkErrorCategory::Unknown");
}

TEST(OrvelEventNetworkError, SourceTexts)
{
    // Indexed by numeric value as well: 5 gives eThumbnailsEngine, and 8 is the first value past
    // the named ones.
    const char* texts[] = {
        "NetworkErrorSource::Unknown",
        "NetworkErrorSource::eClassConnectorEngine",
        "NetworkErrorSource::eDiscoveryEngine",
        "NetworkErrorSource::eDemoEngine",
        "NetworkErrorSource::eRemoteControlEngine",
        "NetworkErrorSource::eThumbnailsEngine",
        "NetworkErrorSource::eMCSConnection",
        "NetworkErrorSource::eTransferFile",
        "NetworkErrorSource::Unknown",
    };
    COrvelEventNetworkError event;
    for (int value = 0; value <= 8; ++value) {
        event.m_eErrorSource = static_cast<NetworkErrorSource>(value);
        EXPECT_EQ(event.GetErrorSourceText(), texts[value]) << value;
        EXPECT_EQ(NetworkErrorSourceToString(static_cast<NetworkErrorSource>(value)), texts[value]);
    }
}

TEST(OrvelEventNetworkError, DumpListsEveryMember)
{
    COrvelEventNetworkError event;
    event.m_eErrorSource = NetworkErrorSource::eThumbnailsEngine;
    event.m_eErrorCategory = NetworkErrorCategory::eReceiveTimedOut;
    event.m_nErrorCode = -104;
    event.m_strErrorDescription = "Connection reset by peer";
    event.m_nGeneratorUserId = 65535;
    EXPECT_EQ(event.GetErrorDescription(), "Connection reset by peer");
    std::string text;
    event.Dump(text);
    // Enums are dumped as numbers, not texts: eThumbnailsEngine appears as 5 and eReceiveTimedOut
    // as 8. The comparison is exact, so field order, tabs and the missing final newline all count.
    EXPECT_EQ(text, "| MessageType: COrvelEventNetworkError\n| \tm_nMsgVersion: 0"
                    "\n| \tm_eErrorSource: 5\n| \tm_eErrorCategory: 8\n| \tm_nErrorCode: -104"
                    "\n| \tm_strErrorDescription: Connection reset by peer\n| \tm_nGeneratorUserId: 65535");
}
