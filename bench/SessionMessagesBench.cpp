// Session-layer packets: save and load of a send-data packet (with a typical
// small command and a 64 KiB payload), a channel admit and a domain connect
// response. Received packets are made by type code and loaded, as the packet
// reader does.
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/MessageWireBench.h"
#include "command/messages/OrvelMessageChannelAdmit.h"
#include "command/messages/OrvelMessageChannelSend.h"
#include "command/messages/OrvelMessageDomainConnectResponse.h"
#include "command/messages/OrvelMessageFactory.h"

using namespace orvel::bench;

namespace {

// Builds a send-data packet with `payload` filler bytes; the small and the large case differ in
// nothing else.
MessagePtr ChannelSend(std::uint32_t payload)
{
    auto m = std::make_shared<COrvelMessageChannelSend>();
    m->m_nSendingNode = 0x0000123400004567;
    m->m_nDomain = 0x5250454D;
    m->m_nSenderId = 1001;
    m->m_nChannelId = 32768;
    m->m_nSegmentation = 0xC0;
    const std::vector<std::uint8_t> data(payload, 0x5A);
    m->SetData(data.data(), payload);
    // The size is set by hand and has to follow the payload: 64 bytes give 112, and 64 KiB gives
    // 65,584.
    m->m_dwSize = 48 + payload;
    return m;
}

// BM_Save and BM_Load take a function without arguments, so each payload size needs its own.
MessagePtr SmallChannelSend() { return ChannelSend(64); }
MessagePtr LargeChannelSend() { return ChannelSend(64 * 1024); }

MessagePtr ChannelAdmit()
{
    auto m = std::make_shared<COrvelMessageChannelAdmit>();
    m->m_Domain = 0x5250454D;
    m->m_owner_id = 1001;
    m->m_Channel_id = 32768;
    for (std::uint16_t id = 1002; id < 1032; ++id)
        m->m_vecUserIds.push_back(id);
    // The ids 1002 to 1031 are 30 entries of 2 bytes each, so the size is 92. Change the 30
    // together with the loop above.
    m->m_dwSize = 16 + 16 + 2 * 30;
    return m;
}

MessagePtr DomainConnectResponse()
{
    auto m = std::make_shared<COrvelMessageDomainConnectResponse>();
    m->m_calling_node = 0x0000123400004567;
    m->m_calling_domain = 0x5250454D;
    m->m_segmentation = 0xC0;
    m->m_dwSize = 72;
    return m;
}

// The message is made before BenchSave() is entered, so building it is no part of the save.
void BM_Save(benchmark::State& state, MessagePtr (*make)())
{
    BenchSave(state, make());
}

void BM_Load(benchmark::State& state, MessagePtr (*make)())
{
    const auto message = make();
    // The type code comes from the sample message, so the factory makes the same class that was
    // saved.
    const auto type = static_cast<std::uint32_t>(message->m_nMsgType);
    // The bytes are saved once, up front; each call of the lambda then creates a new message and
    // loads it. It returns null when the factory knows no such type or when Load() fails.
    BenchLoad(state, SavedBytes(*message), [type](COrvelBaseStorage& in) {
        auto loaded = COrvelMessageFactory::CreateMessage(type);
        return loaded && loaded->Load(in) ? loaded : nullptr;
    });
}

}  // namespace

// The second argument becomes part of the reported name, as in BM_Save/channel_send_64.
BENCHMARK_CAPTURE(BM_Save, channel_send_64, &SmallChannelSend);
BENCHMARK_CAPTURE(BM_Load, channel_send_64, &SmallChannelSend);
BENCHMARK_CAPTURE(BM_Save, channel_send_64k, &LargeChannelSend);
BENCHMARK_CAPTURE(BM_Load, channel_send_64k, &LargeChannelSend);
BENCHMARK_CAPTURE(BM_Save, channel_admit_30, &ChannelAdmit);
BENCHMARK_CAPTURE(BM_Load, channel_admit_30, &ChannelAdmit);
BENCHMARK_CAPTURE(BM_Save, domain_connect_response, &DomainConnectResponse);
BENCHMARK_CAPTURE(BM_Load, domain_connect_response, &DomainConnectResponse);
