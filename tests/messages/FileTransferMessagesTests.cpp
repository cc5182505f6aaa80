// Transport frame header, handshake, file chunk, file task, the file-transfer
// commands, the ready notice and the progress event.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "command/messages/OrvelEventFileTransferProgress.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageFileTask.h"
#include "command/messages/OrvelMessageFileTransfer.h"
#include "command/messages/OrvelMessageFileTransferReady.h"
#include "command/messages/OrvelMessageFileTransferRequest.h"
#include "command/messages/OrvelMessageFileTransferStart.h"
#include "command/messages/OrvelMessageFileTransferStop.h"
#include "command/messages/OrvelMessageHandShake.h"
#include "command/messages/OrvelMessageTransportBase.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"
#include "tests/messages/MessagesTestBytes.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;

namespace {

using MessagePtr = std::shared_ptr<COrvelMessageBase>;

// A std::string built from a plain literal ends at the first zero byte, so the chunks passed in
// here use bytes other than zero.
std::shared_ptr<COrvelMemoryBuffer> Chunk(const std::string& bytes)
{
    auto chunk = std::make_shared<COrvelMemoryBuffer>(static_cast<std::uint32_t>(bytes.size()));
    chunk->Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return chunk;
}

Bytes Saved(COrvelMessageBase& message)
{
    COrvelMemStorage storage;
    EXPECT_TRUE(message.Save(storage)) << message.GetClassName();
    return Written(storage);
}

std::uint32_t Position(COrvelMemStorage& storage)
{
    std::uint32_t position = 0;
    storage.GetPosition(position);
    return position;
}

// Makes a blank object of one class, which the tests need wherever left-over field values could
// hide a loader that skips something.
struct Kind {
    const char* name;
    std::function<MessagePtr()> make;
};

// One row for each type code from 66 to 74, in that order. The type code test compares by row
// number, so its own table must be kept in the same order, while the version test covers a new row
// without further change.
const Kind kKinds[] = {
    {"transport base", [] { return std::make_shared<COrvelMessageTransportBase>(); }},
    {"handshake", [] { return std::make_shared<COrvelMessageHandShake>(); }},
    {"chunk", [] { return std::make_shared<COrvelMessageFileTransfer>(); }},
    {"start", [] { return std::make_shared<COrvelMessageFileTransferStart>(); }},
    {"stop", [] { return std::make_shared<COrvelMessageFileTransferStop>(); }},
    {"request", [] { return std::make_shared<COrvelMessageFileTransferRequest>(); }},
    {"progress", [] { return std::make_shared<COrvelEventFileTransferProgress>(); }},
    {"file task", [] { return std::make_shared<COrvelMessageFileTask>(); }},
    {"ready", [] { return std::make_shared<COrvelMessageFileTransferReady>(); }},
};

}  // namespace

TEST(FileTransferMessages, TypeCodesVersionsAndClassNames)
{
    // The file task has its own code, 73, but reports the class name of the transport base.
    const struct {
        int type;
        const char* className;
    } expected[] = {
        {66, "COrvelMessageTransportBase"},       {67, "COrvelMessageHandShake"},
        {68, "COrvelMessageFileTransfer"},        {69, "COrvelMessageFileTransferStart"},
        {70, "COrvelMessageFileTransferStop"},    {71, "COrvelMessageFileTransferRequest"},
        {72, "COrvelEventFileTransferProgress"},  {73, "COrvelMessageTransportBase"},
        {74, "COrvelMessageFileTransferReady"},
    };
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        const auto message = kKinds[i].make();
        EXPECT_EQ(message->m_nMsgType, expected[i].type) << kKinds[i].name;
        EXPECT_EQ(message->m_nMsgVersion, 2) << kKinds[i].name;
        EXPECT_EQ(message->GetClassName(), expected[i].className) << kKinds[i].name;
    }
    COrvelMessageFileTask task;
    EXPECT_EQ(task.m_nStatus, 1u);
    EXPECT_FALSE(task.m_bBusy);
    EXPECT_FALSE(task.GetTransportObject());
}

// Each row is saved, measured, loaded into a new object and saved again.
TEST(FileTransferMessages, WireForms)
{
    struct Case {
        const char* name;
        std::function<MessagePtr()> make;
        const char* bytes;
    };
    // Integers are saved low byte first. The transport frames begin with the type, the version and
    // a four-byte message size, and that size is written as given, not computed, so these rows set
    // it by hand.
    const Case cases[] = {
        {"transport base",
         [] {
             auto m = std::make_shared<COrvelMessageTransportBase>();
             m->m_nMessageSize = 6;
             return m;
         },
         "42 02 06 00 00 00"},
        {"handshake",
         [] {
             auto m = std::make_shared<COrvelMessageHandShake>();
             // The six common bytes plus a four-byte user id; 1001 is 0x03E9 and appears as E9 03
             // 00 00.
             m->m_nMessageSize = 10;
             m->m_dwMcsId = 1001;
             return m;
         },
         "43 02 0A 00 00 00 E9 03 00 00"},
        {"file task",
         [] {
             auto m = std::make_shared<COrvelMessageFileTask>();
             m->m_nMessageSize = 6;
             m->m_nFileSize = 99;  // bookkeeping only
             m->m_strFileName = L"not on the wire";
             return m;
         },
         "49 02 06 00 00 00"},
        {"chunk",
         [] {
             auto m = std::make_shared<COrvelMessageFileTransfer>();
             // The fixed part takes 39 bytes: header 2, message size 4, file size 8, chunk size 4,
             // offset 8, file id 8, empty name 1, transfer id 4. Four data bytes bring it to 43.
             m->m_nMessageSize = 43;
             m->m_nFileSize = 100;
             m->m_nChunkSize = 4;
             m->m_nFileOffset = 0x10;
             m->m_nFileId = 0x1122334455667788;
             m->m_nTransferId = -2;
             m->SetChunkData(Chunk("\xDE\xAD\xBE\xEF"));
             return m;
         },
         "44 02 2B 00 00 00 64 00 00 00 00 00 00 00 04 00 00 00 10 00 00 00 00 00 00 00"
         " 88 77 66 55 44 33 22 11 00 FE FF FF FF DE AD BE EF"},
        {"chunk with a name and no data",
         [] {
             auto m = std::make_shared<COrvelMessageFileTransfer>();
             // The fixed 39 bytes and one two-byte character make 41. No buffer is attached here,
             // and Save must cope with that when the chunk size is zero.
             m->m_nMessageSize = 41;
             m->m_strFileName = L"a";
             return m;
         },
         "44 02 29 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
         " 00 00 00 00 00 00 00 00 01 61 00 00 00 00 00"},
        {"start",
         [] {
             auto m = std::make_shared<COrvelMessageFileTransferStart>();
             // The start, stop and request commands carry no message size, and the sender id takes
             // two bytes here against four for the id in the handshake.
             m->m_nSenderMcsId = 1001;
             m->SetFileName(L"a");
             m->m_eOperation = FileTransferOperation::eSendStart;
             m->m_nIpAddress = 0x0100007F;
             // 60005 is 0xEA65 and is saved as 65 EA, behind the operation byte 03 and the address
             // 7F 00 00 01.
             m->m_nPort = 60005;
             m->SetFullPath(L"p");
             m->m_nTransferId = 7;
             return m;
         },
         "45 02 E9 03 01 61 00 03 7F 00 00 01 65 EA 01 70 00 07 00 00 00"},
        {"stop",
         [] {
             auto m = std::make_shared<COrvelMessageFileTransferStop>();
             m->m_nSenderMcsId = 1000;
             // The operation byte comes after the name even when that is empty, so the row ends
             // with 00 for the name and 04 for eSendStop.
             m->m_eOperation = FileTransferOperation::eSendStop;
             return m;
         },
         "46 02 E8 03 00 04"},
        {"request",
         [] {
             auto m = std::make_shared<COrvelMessageFileTransferRequest>();
             m->m_nSenderMcsId = 1001;
             m->SetFileName(L"ab");
             // The zero byte between the name and this id is a field that the row leaves at its
             // default.
             m->m_nTransferId = 9;
             return m;
         },
         "47 02 E9 03 02 61 00 62 00 00 09 00 00 00"},
        {"progress",
         [] {
             auto m = std::make_shared<COrvelEventFileTransferProgress>();
             m->m_nMcsId = 1002;
             m->m_strFileName = L"f";
             // 65536 sets the third byte, which shows that the offset, 00 00 01 00 00 00 00 00,
             // precedes the file size, where 100000 starts with A0 86 01.
             m->m_nOffset = 65536;
             m->m_nFileSize = 100000;
             m->m_nStatusFlags = 3;
             m->m_nStatus = 3;
             m->m_nFileId = 5;
             m->m_nTransferId = 77;          // not serialized
             m->m_strFilePath = L"/tmp/f";   // not serialized
             return m;
         },
         "48 02 EA 03 01 66 00 00 00 01 00 00 00 00 00 A0 86 01 00 00 00 00 00 03 00 00 00 03"
         " 05 00 00 00 00 00 00 00"},
        {"ready",
         [] {
             auto m = std::make_shared<COrvelMessageFileTransferReady>();
             // Saved low byte first like the other integers, so the address appears as 01 00 A8
             // C0.
             m->m_nIpAddr = 0xC0A80001;
             m->m_nSenderMcsId = 1003;
             return m;
         },
         "4A 02 01 00 A8 C0 EB 03"},
    };
    for (const auto& c : cases) {
        const auto message = c.make();
        const Bytes expected = Hex(c.bytes);
        EXPECT_EQ(ToHex(Saved(*message)), ToHex(expected)) << c.name;
        std::uint32_t size = 0;
        ASSERT_TRUE(message->GetSerializedSize(size)) << c.name;
        EXPECT_EQ(size, expected.size()) << c.name;

        // A new object of the same class, loaded from the bytes, saves them again.
        auto back = c.make();
        // Swaps the filled object for a blank one of the same type. Loading into the filled one
        // would hide a field that Load leaves out, because its value would already be right.
        for (const auto& kind : kKinds) {
            auto fresh = kind.make();
            if (fresh->m_nMsgType == back->m_nMsgType)
                back = fresh;
        }
        COrvelReadOnlyMemStorage in(expected.data(), static_cast<std::uint32_t>(expected.size()));
        ASSERT_TRUE(back->Load(in)) << c.name;
        EXPECT_EQ(Position(in), expected.size()) << c.name;
        EXPECT_EQ(ToHex(Saved(*back)), ToHex(expected)) << c.name;
    }
}

// After loading, both fields hold the defaults of the new object, so whoever receives the event
// cannot rely on them.
TEST(FileTransferMessages, ProgressLeavesTransferIdAndPathOutOfTheBytes)
{
    COrvelEventFileTransferProgress progress;
    progress.m_strFileName = L"f";
    progress.m_nTransferId = 77;
    progress.m_strFilePath = L"/tmp/f";
    const Bytes bytes = Saved(progress);
    COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    COrvelEventFileTransferProgress back;
    ASSERT_TRUE(back.Load(in));
    EXPECT_EQ(back.GetFileName(), L"f");
    EXPECT_EQ(back.m_nTransferId, 0u);
    EXPECT_EQ(back.GetFilePath(), L"");
}

// An older peer sends the header alone: every class loads it with true, reads
// nothing further and keeps the peer's version.
TEST(FileTransferMessages, VersionBelowTwoIsTheHeaderAlone)
{
    for (const auto& kind : kKinds) {
        for (std::uint8_t version : {0, 1}) {
            const auto message = kind.make();
            // The sixteen bytes behind the header are there to be ignored. All are non-zero, so a
            // loader that read on would move the position and could change a field.
            const Bytes bytes = {static_cast<std::uint8_t>(message->m_nMsgType), version, 0x2B, 0x01, 0x02, 0x03,
                                 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
            COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            ASSERT_TRUE(message->Load(in)) << kind.name;
            EXPECT_EQ(Position(in), 2u) << kind.name;
            EXPECT_EQ(message->m_nMsgVersion, version) << kind.name;

            // A blank object given the same version serves as the yardstick for saving, so the
            // test need not know what each class writes for versions 0 and 1.
            auto fresh = kind.make();
            fresh->m_nMsgVersion = version;
            EXPECT_EQ(ToHex(Saved(*message)), ToHex(Saved(*fresh))) << kind.name;
        }
    }
}

TEST(FileTransferMessages, ANewerPeerIsReadAsVersionTwo)
{
    // Version 7 is lowered to 2 on loading, and the bytes behind the header are read as size and
    // user id by the version 2 layout.
    const Bytes bytes = Hex("43 07 0A 00 00 00 E9 03 00 00");
    COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    COrvelMessageHandShake handshake;
    ASSERT_TRUE(handshake.Load(in));
    EXPECT_EQ(handshake.m_nMsgVersion, 2);
    EXPECT_EQ(handshake.m_dwMcsId, 1001u);
}

TEST(FileTransferMessages, AWrongTypeOrAShortStorageFailsTheLoad)
{
    // The first row is long enough and fails on the type alone. The others end early at different
    // points, for example after the type byte, within the size, or in a name whose prefix promises
    // five characters while two bytes follow.
    const struct {
        const char* name;
        std::function<MessagePtr()> make;
        const char* bytes;
    } cases[] = {
        {"handshake of type 66", [] { return std::make_shared<COrvelMessageHandShake>(); }, "42 02 0A 00 00 00 E9 03 00 00"},
        {"one byte", [] { return std::make_shared<COrvelMessageTransportBase>(); }, "42"},
        {"cut size", [] { return std::make_shared<COrvelMessageTransportBase>(); }, "42 02 06 00"},
        {"cut user id", [] { return std::make_shared<COrvelMessageHandShake>(); }, "43 02 0A 00 00 00 E9 03"},
        {"cut name", [] { return std::make_shared<COrvelMessageFileTransferStop>(); }, "46 02 E8 03 05 61 00"},
        {"no transfer id", [] { return std::make_shared<COrvelMessageFileTransferRequest>(); }, "47 02 E9 03 00 00"},
        {"no file id", [] { return std::make_shared<COrvelEventFileTransferProgress>(); },
         "48 02 EA 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"cut address", [] { return std::make_shared<COrvelMessageFileTransferReady>(); }, "4A 02 01 00"},
    };
    for (const auto& c : cases) {
        const Bytes bytes = Hex(c.bytes);
        COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        EXPECT_FALSE(c.make()->Load(in)) << c.name;
    }
}

// The transport engine loads a frame's first six bytes before the rest has
// arrived: a chunk whose announced size passes the storage reads as header
// and size only.
TEST(FileTransferMessages, AChunkLargerThanTheStorageLoadsHeaderAndSizeOnly)
{
    COrvelMessageFileTransfer chunk;
    // Save writes this value as it stands. With the name and the data the frame is 39 + 2 + 4 = 45
    // bytes long, hence the patch of the size's low byte below.
    chunk.m_nMessageSize = 43;
    chunk.m_nFileSize = 100;
    chunk.m_nChunkSize = 4;
    chunk.m_nFileOffset = 8;
    chunk.m_nFileId = 3;
    chunk.m_strFileName = L"x";
    chunk.m_nTransferId = 5;
    chunk.SetChunkData(Chunk("abcd"));
    Bytes bytes = Saved(chunk);
    bytes[2] = 45;  // the size of the whole frame, name included

    // Six bytes are just the header and size; 44 is one byte short of the frame. Both give the
    // same outcome, so true from Load does not mean that the chunk is complete: the caller has to
    // look at the size or the buffer.
    for (std::uint32_t length : {6u, 44u}) {
        COrvelReadOnlyMemStorage in(bytes.data(), length);
        COrvelMessageFileTransfer back;
        ASSERT_TRUE(back.Load(in)) << length;
        EXPECT_EQ(back.m_nMessageSize, 45u);
        EXPECT_EQ(back.m_nFileSize, 0u);
        EXPECT_EQ(back.m_nChunkSize, 0u);
        EXPECT_EQ(back.m_strFileName, L"");
        // A null buffer tells this state from an empty chunk, which loads with a buffer of size
        // zero.
        EXPECT_FALSE(back.GetChunkData());
        EXPECT_EQ(Position(in), 6u);
    }
}

class FileTransferChunkLogged : public LoggedTest {};

TEST_F(FileTransferChunkLogged, AChunkSizeBeyondTheBytesPresentFailsWithoutAllocating)
{
    // Header, size 39 (what is present), fields, empty name, transfer id, chunk bytes "ab".
    const char* head = "44 02 27 00 00 00 00 00 00 00 00 00 00 00 ";
    // Offset, file id, empty name and transfer id are 21 zero bytes. With 14 bytes of head, 4 of
    // chunk size and 2 of data the frame has 41, so the announced 39 does not exceed the storage
    // and loading goes on to the fields.
    const char* tail = " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 61 62";
    // The values cover the largest 32-bit number, one with just the top bit set, which turns
    // negative if treated as signed, and the nearest excess: 3 where two bytes are left.
    const struct {
        const char* name;
        const char* chunkSize;
    } cases[] = {
        {"4 GiB", "FF FF FF FF"},
        {"2 GiB", "00 00 00 80"},
        {"one more than present", "03 00 00 00"},
    };
    for (const auto& c : cases) {
        // Without this, a message from the previous row could satisfy the check below.
        m_log.Clear();
        const Bytes bytes = Hex(std::string(head) + c.chunkSize + tail);
        COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        COrvelMessageFileTransfer chunk;
        // An old buffer is attached so that a failed load must be seen to drop it; otherwise stale
        // data could pass for the new chunk.
        chunk.SetChunkData(Chunk("old"));
        EXPECT_FALSE(chunk.Load(in)) << c.name;
        EXPECT_FALSE(chunk.GetChunkData()) << c.name;
        EXPECT_LOGGED(3, "COrvelMessageFileTransfer::Load - invalid chunk data.");
    }

    // The same frame with the chunk size that is present loads whole.
    const Bytes bytes = Hex(std::string(head) + "02 00 00 00" + tail);
    // Changing nothing but the chunk size to 2 makes the load succeed, so the failures above come
    // from that field.
    COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    COrvelMessageFileTransfer chunk;
    ASSERT_TRUE(chunk.Load(in));
    ASSERT_TRUE(chunk.GetChunkData());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.GetChunkData()->GetData()), 2), "ab");
}

TEST(FileTransferMessages, AnEmptyChunkLoadsWithAnEmptyBuffer)
{
    COrvelMessageFileTransfer chunk;
    chunk.m_nMessageSize = 39;
    chunk.m_nFileSize = 0;
    const Bytes bytes = Saved(chunk);
    ASSERT_EQ(bytes.size(), 39u);
    COrvelReadOnlyMemStorage in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    COrvelMessageFileTransfer back;
    ASSERT_TRUE(back.Load(in));
    ASSERT_TRUE(back.GetChunkData());
    EXPECT_EQ(back.GetChunkData()->GetSize(), 0u);
}

TEST(FileTransferMessages, Dumps)
{
    COrvelMessageHandShake handshake;
    handshake.m_nMessageSize = 10;
    handshake.m_dwMcsId = 1001;

    COrvelMessageFileTask task;
    task.m_nMessageSize = 6;

    COrvelMessageFileTransfer chunk;
    chunk.m_nMessageSize = 43;
    chunk.m_nFileSize = 100;
    chunk.m_nChunkSize = 4;
    chunk.m_nFileOffset = 8;
    chunk.m_nFileId = 3;
    // 0x0141 is cut to its low byte 0x41, so the dump shows Ax.
    chunk.m_strFileName = L"\u0141x";
    chunk.m_nTransferId = -2;

    COrvelMessageFileTransferStart start;
    start.m_nSenderMcsId = 1001;
    start.SetFileName(L"a");
    start.m_eOperation = FileTransferOperation::eSendStart;
    start.m_nIpAddress = 1;
    start.m_nPort = 60005;
    start.SetFullPath(L"/p");
    // Prints as -1, which shows that the dump treats the transfer id as signed.
    start.m_nTransferId = -1;

    COrvelMessageFileTransferRequest request;
    request.m_nSenderMcsId = 1001;
    request.SetFileName(L"b");
    // Set although the expected text lacks it: the request's dump ends with the file name.
    request.m_nTransferId = 9;

    COrvelEventFileTransferProgress progress;
    progress.m_nMcsId = 1002;
    progress.m_strFileName = L"f";
    progress.m_nOffset = 10;
    progress.m_nFileSize = 20;

    COrvelMessageFileTransferReady ready;
    ready.m_nIpAddr = 0xC0A80001;
    ready.m_nSenderMcsId = 1003;

    // Dumps show a chosen set of fields, not the whole message: the handshake omits the message
    // size, the chunk its file id, the start its operation. The progress event lists the file size
    // before the offset, the reverse of the wire order, so a dump is no guide to the byte layout.
    const struct {
        const COrvelMessageBase* message;
        const char* text;
    } cases[] = {
        {&handshake, "| MessageType: COrvelMessageHandShake\n| \tm_nMsgVersion: 2\n| \tm_dwMcsId: 1001"},
        {&task, "| MessageType: COrvelMessageTransportBase\n| \tm_nMsgVersion: 2\n| \tm_nMessageSize: 6"},
        {&chunk, "| MessageType: COrvelMessageFileTransfer\n| \tm_nMsgVersion: 2\n| \tm_nFileSize: 100"
                 "\n| \tm_nChunkSize: 4\n| \tm_nFileOffset: 8\n| \tm_strFileName: Ax\n| \tm_nTransferId: -2"},
        {&start, "| MessageType: COrvelMessageFileTransferStart\n| \tm_nMsgVersion: 2\n| \tm_nSenderMcsId: 1001"
                 "\n| \tm_strFileName: a\n| \tm_nIpAddress: 1\n| \tm_nPort: 60005\n| \tm_strFullPath: /p"
                 "\n| \tm_nTransferId: -1"},
        {&request, "| MessageType: COrvelMessageFileTransferRequest\n| \tm_nMsgVersion: 2\n| \tm_nSenderMcsId: 1001"
                   "\n| \tm_strFileName: b"},
        {&progress, "| MessageType: COrvelEventFileTransferProgress\n| \tm_nMsgVersion: 2\n| \tm_nMcsId: 1002"
                    "\n| \tm_strFileName: f\n| \tm_nFileSize: 20\n| \tm_nOffset: 10"},
        {&ready, "| MessageType: COrvelMessageFileTransferReady\n| \tm_nMsgVersion: 2\n| \tm_nIpAddr: 3232235521"
                 "\n| \tm_nSenderMcsId: 1003"},
    };
    for (const auto& c : cases) {
        std::string text;
        c.message->Dump(text);
        EXPECT_EQ(text, c.text);
    }
}
