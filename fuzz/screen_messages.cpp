// Outside bytes through every screen message: each class loads the whole
// input; what loads is saved again and the counting storage must agree with
// the memory storage. A tile that loads is decoded as the showcase receiver
// does and pasted into a frame.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <turbojpeg.h>

#include "common/image/OrvelImage.h"
#include "command/messages/OrvelFakeStorage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageClientInfo.h"
#include "command/messages/OrvelMessageDemoActivate.h"
#include "command/messages/OrvelMessageDemoFrameEnd.h"
#include "command/messages/OrvelMessageDemoMoveCursor.h"
#include "command/messages/OrvelMessageDemoSetPreferencesLegacy.h"
#include "command/messages/OrvelMessageDemoStart.h"
#include "command/messages/OrvelMessageDemoStartLegacy.h"
#include "command/messages/OrvelMessageDemoStop.h"
#include "command/messages/OrvelMessageDemoTile.h"
#include "command/messages/OrvelMessageDemoUpdateFrame.h"
#include "command/messages/OrvelMessageFrameSend.h"
#include "command/messages/OrvelMessageGetFrame.h"
#include "command/messages/OrvelMessageLiveViewFrameSend.h"
#include "command/messages/OrvelMessageLiveViewStart.h"
#include "command/messages/OrvelMessageRemoteControlActivate.h"
#include "command/messages/OrvelMessageRemoteControlFrameEnd.h"
#include "command/messages/OrvelMessageRemoteControlHookCommand.h"
#include "command/messages/OrvelMessageRemoteControlStart.h"
#include "command/messages/OrvelMessageRemoteControlUpdateTiles.h"
#include "command/messages/OrvelMessageShowcaseStart.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"

namespace {

// Compares two independent measures of a message's saved size. A rejected load or save ends the
// check quietly. The message keeps what it loaded, which the caller relies on afterwards for
// chunks and tiles.
void Check(COrvelMessageBase& message, const std::uint8_t* data, std::uint32_t size)
{
    COrvelReadOnlyMemStorage in(data, size);
    if (!message.Load(in))
        return;
    COrvelMemStorage out;
    if (!message.Save(out))
        return;
    std::uint32_t written = 0;
    std::uint32_t counted = 0;
    // After a successful save, failing to report either size aborts just as a mismatch does.
    if (!out.GetSize(written) || !message.GetSerializedSize(counted) || counted != written)
        std::abort();
}

void Decode(const std::shared_ptr<IOrvelTile>& tile)
{
    // Created on the first call and reused for later tiles, so repeated inputs skip the TurboJPEG
    // setup.
    static tjhandle decompressor = tjInitDecompress();
    // OrvelTile derives from both the tile interface and OrvelImage, so this cast crosses between
    // the two bases; a tile that is no OrvelImage gives null and is skipped.
    const auto* image = dynamic_cast<const OrvelImage*>(tile.get());
    if (!image)
        return;
    OrvelImage decoded;
    if (!image->DecodeJpeg(decompressor, &decoded))
        return;
    // A decoded picture holds 4 bytes per pixel without row padding: 64 by 32 must give exactly
    // 8192 bytes.
    if (decoded.GetBuffer()->GetSize() != static_cast<std::uint32_t>(decoded.GetWidth()) * decoded.GetHeight() * 4)
        std::abort();
    // The tile's position comes from the input and may lie outside this frame: at a tile width of
    // 64, column 3 starts at x 192 and crosses the right edge, while column 4 starts at 256,
    // beyond it. Products over 65535 wrap in the casts.
    OrvelImage frame = CreateImage(200, 100, 32);
    frame.CopyRegion(decoded, static_cast<std::uint16_t>(tile->GetColumn() * tile->GetWidth()),
                     static_cast<std::uint16_t>(tile->GetRow() * tile->GetHeight()), 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The limit is 1048576 bytes, which also lets the size narrow to 32 bits without loss.
    if (size > 1 << 20)
        return 0;
    const auto length = static_cast<std::uint32_t>(size);

    COrvelMessageDemoStart demoStart;
    COrvelMessageDemoStartLegacy demoStartLegacy;
    COrvelMessageDemoSetPreferencesLegacy preferencesLegacy;
    COrvelMessageDemoStop demoStop;
    COrvelMessageDemoActivate demoActivate;
    COrvelMessageDemoMoveCursor cursor;
    cursor.m_nMsgVersion = 2;
    COrvelMessageDemoFrameEnd demoEnd;
    COrvelMessageDemoUpdateFrame update;
    COrvelMessageRemoteControlStart remoteStart;
    COrvelMessageRemoteControlHookCommand hook;
    COrvelMessageRemoteControlActivate remoteActivate;
    COrvelMessageRemoteControlFrameEnd remoteEnd;
    COrvelMessageShowcaseStart showcase;
    // Takes the same input as the instance above, but with its version set to 1 before loading.
    COrvelMessageShowcaseStart showcaseLegacy;
    showcaseLegacy.m_nMsgVersion = 1;
    COrvelMessageGetFrame request;
    COrvelMessageFrameSend thumbnail;
    COrvelMessageClientInfo info;
    COrvelMessageLiveViewStart liveStart;
    COrvelMessageLiveViewStart liveStartLegacy;
    liveStartLegacy.m_nMsgVersion = 1;
    COrvelMessageLiveViewFrameSend liveFrame;
    // Pointers let Check fill these very objects, so liveFrame can be inspected after the loop.
    // Each load starts at the first input byte through its own storage, so one rejection doesn't
    // affect the next message.
    COrvelMessageBase* messages[] = {&demoStart, &demoStartLegacy, &preferencesLegacy, &demoStop, &demoActivate,
                                     &cursor, &demoEnd, &update, &remoteStart, &hook, &remoteActivate, &remoteEnd,
                                     &showcase, &showcaseLegacy, &request, &thumbnail, &info, &liveStart,
                                     &liveStartLegacy, &liveFrame};
    for (auto* message : messages)
        Check(*message, data, length);

    // Live-view chunks handed out must lie inside the frame's own buffers.
    for (std::uint32_t i = 0; i < liveFrame.GetChunkCount() && i < 4; ++i) {
        std::uint16_t x, y, w, h;
        const void* bytes = nullptr;
        int count = 0;
        if (liveFrame.GetChunk(static_cast<std::uint16_t>(i), x, y, w, h, bytes, count) && count > 0) {
            // With a count of 16 this reads index 15; volatile keeps the otherwise unused read, so
            // a sanitizer can notice a chunk that runs past its buffer.
            volatile std::uint8_t last = static_cast<const std::uint8_t*>(bytes)[count - 1];
            (void)last;
        }
    }

    COrvelMessageDemoTile demoTile;
    Check(demoTile, data, length);
    // Check returns no result, so the pointer alone decides whether there is a tile to decode.
    if (demoTile.m_spTile)
        Decode(demoTile.m_spTile);
    COrvelMessageRemoteControlUpdateTiles remoteTile;
    Check(remoteTile, data, length);
    if (remoteTile.m_spTile)
        Decode(remoteTile.m_spTile);
    return 0;
}
