// Outside bytes loaded as each file-transfer, blank-screen and web-filter
// message. A message that loads is saved again, and the counting storage must
// agree with the memory storage.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "command/messages/OrvelEventFileTransferProgress.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageBlankScreenImage.h"
#include "command/messages/OrvelMessageBlankScreenStop.h"
#include "command/messages/OrvelMessageBlankScreenText.h"
#include "command/messages/OrvelMessageFileTransfer.h"
#include "command/messages/OrvelMessageFileTransferReady.h"
#include "command/messages/OrvelMessageFileTransferRequest.h"
#include "command/messages/OrvelMessageFileTransferStart.h"
#include "command/messages/OrvelMessageFileTransferStop.h"
#include "command/messages/OrvelMessageHandShake.h"
#include "command/messages/OrvelMessageWebFilterStart.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"

namespace {

// Each call builds its own reader and message, so nothing one type consumed or kept reaches the
// next. A refused Load is a normal outcome and ends the check.
template <class Message>
void LoadAndSave(const std::uint8_t* data, std::uint32_t length)
{
    COrvelReadOnlyMemStorage in(data, length);
    Message message;
    if (!message.Load(in))
        return;
    COrvelMemStorage out;
    std::uint32_t counted = 0, written = 0;
    // A refused Save passes without complaint. After a successful one, a failing size query aborts
    // just as unequal totals do, and the short circuit compares the two numbers only once both
    // were filled in.
    if (message.Save(out) && (!message.GetSerializedSize(counted) || !out.GetSize(written) || counted != written))
        std::abort();
    std::string dump;
    // The text is thrown away; the call is there to run the formatting over loaded fields, also
    // when Save refused.
    message.Dump(dump);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Inputs over 1048576 bytes are skipped, which also keeps the cast to 32 bits lossless.
    if (size > 1 << 20)
        return 0;
    const auto length = static_cast<std::uint32_t>(size);
    // Every type reads the same bytes from the start, with no selector byte, so one input
    // exercises all of them.
    LoadAndSave<COrvelMessageHandShake>(data, length);
    LoadAndSave<COrvelMessageFileTransfer>(data, length);
    LoadAndSave<COrvelMessageFileTransferStart>(data, length);
    LoadAndSave<COrvelMessageFileTransferStop>(data, length);
    LoadAndSave<COrvelMessageFileTransferRequest>(data, length);
    LoadAndSave<COrvelMessageFileTransferReady>(data, length);
    LoadAndSave<COrvelEventFileTransferProgress>(data, length);
    LoadAndSave<COrvelMessageBlankScreenText>(data, length);
    LoadAndSave<COrvelMessageBlankScreenImage>(data, length);
    LoadAndSave<COrvelMessageBlankScreenStop>(data, length);
    LoadAndSave<COrvelMessageWebFilterStart>(data, length);
    return 0;
}
