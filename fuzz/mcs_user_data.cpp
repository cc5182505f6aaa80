// Channel user data as a student sends it: ParseMCSPacket over a channel send
// carrying the input. Whatever comes out must not be an internal event, but
// for the student join that a client-information block stands for.
//
// An input starting with 0xFF is turned into a legacy block first, so that
// the fuzzer reaches the command records behind zlib: [0xFF][family][tag]
// [u32 command id][record...] becomes a block of that family whose record is
// compressed ("XC", tag odd) or plain ("NC", tag even), with true sizes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "command/mcs/OrvelLegacyDeserializeToken.h"
#include "command/mcs/OrvelPacketParser.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "tests/support/McsBuilders.h"

using namespace orvel::test;

namespace {

Bytes Reframe(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return Bytes(data, data + size);
    const COrvelGuid* families[] = {&guidMCSCommandCategory, &guidMeUserTask, &guidMeUserSVTask,
                                    &guidWebFilterCommand, &guidClientInfo};
    LegacyBlock block;
    block.category = *families[data[0] % 5];
    block.compress = (data[1] & 1) != 0;
    block.tag = block.compress ? 0x4358 : 0x434E;
    block.commandId = data[2] | data[3] << 8 | data[4] << 16 | static_cast<std::uint32_t>(data[5]) << 24;
    block.commandData.assign(data + 6, data + size);
    return Block(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const Bytes userData = size > 0 && data[0] == 0xFF ? Reframe(data + 1, size - 1) : Bytes(data, data + size);
    const auto message = ParseMCSPacket(0x0100007F, ChannelSend(userData));
    if (!message)
        return 0;
    const auto type = static_cast<std::uint32_t>(message->m_nMsgType);
    if (COrvelMessageFactory::IsInternalEvent(type) && type != MessageTypeCode(MessageType::COrvelEventStudentJoin))
        std::abort();
    std::string text;
    message->Dump(text);
    return 0;
}
