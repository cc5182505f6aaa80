// Commands on a channel: save and load of the command wrapper around a
// control command and around a data container, and of the command
// confirmation. The wrapper's load makes its inner message through the
// factory.
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/MessageWireBench.h"
#include "command/messages/OrvelMessageCommandConfirm.h"
#include "command/messages/OrvelMessageControl.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageMCSCommand.h"

using namespace orvel::bench;

namespace {

// Puts a message into the command wrapper the way both wrapped cases need it, and takes ownership
// of the inner message.
MessagePtr Wrap(MessagePtr inner)
{
    auto command = std::make_shared<COrvelMessageMCSCommand>();
    command->m_nCommandTag = COrvelMessageMCSCommand::kCommandTag;
    // Must come before the move below, which leaves inner null.
    command->m_nCommandId = static_cast<std::uint32_t>(inner->m_nMsgType);
    command->SetMessage(std::move(inner));
    return command;
}

MessagePtr WrappedControl()
{
    auto control = std::make_shared<COrvelMessageControl>();
    control->m_eControlCommand = 3;
    return Wrap(control);
}

MessagePtr WrappedContainer()
{
    auto container = std::make_shared<COrvelMessageDataContainer>();
    container->m_nType = 1;
    // A 1 KiB payload, against the single command value in the control case, shows how the cost
    // grows with size.
    const std::vector<std::uint8_t> data(1024, 0x5A);
    container->SetData(static_cast<std::uint32_t>(data.size()), data.data());
    return Wrap(container);
}

MessagePtr CommandConfirm()
{
    auto confirm = std::make_shared<COrvelMessageCommandConfirm>();
    confirm->m_nSendingNode = 0x0000123400004567;
    confirm->m_nSenderId = 1002;
    confirm->m_nChannelId = 32768;
    return confirm;
}

// Takes the maker as a function pointer so one body serves every message kind; the message is made
// once, before BenchSave starts.
void BM_Save(benchmark::State& state, MessagePtr (*make)())
{
    BenchSave(state, make());
}

// Saves the message once and loads those bytes through the wrapper class directly, so the outer
// type is fixed here.
void BM_LoadWrapper(benchmark::State& state, MessagePtr (*make)())
{
    const auto message = make();
    BenchLoad(state, SavedBytes(*message), [](COrvelBaseStorage& in) -> MessagePtr {
        // A new wrapper for every load, so its allocation is part of the figure; a refused load is
        // reported as null.
        auto command = std::make_shared<COrvelMessageMCSCommand>();
        return command->Load(in) ? command : nullptr;
    });
}

// Here the factory has to find the message class from the bytes itself, unlike the wrapper
// benchmark above.
void BM_LoadMessage(benchmark::State& state, MessagePtr (*make)())
{
    const auto message = make();
    BenchLoad(state, SavedBytes(*message),
              [](COrvelBaseStorage& in) { return COrvelMessageFactory::LoadMessage(in); });
}

}  // namespace

// The second argument becomes the row's suffix, as in BM_Save/wrapped_control.
BENCHMARK_CAPTURE(BM_Save, wrapped_control, &WrappedControl);
BENCHMARK_CAPTURE(BM_LoadWrapper, wrapped_control, &WrappedControl);
BENCHMARK_CAPTURE(BM_Save, wrapped_container_1k, &WrappedContainer);
BENCHMARK_CAPTURE(BM_LoadWrapper, wrapped_container_1k, &WrappedContainer);
BENCHMARK_CAPTURE(BM_Save, command_confirm, &CommandConfirm);
BENCHMARK_CAPTURE(BM_LoadMessage, command_confirm, &CommandConfirm);
