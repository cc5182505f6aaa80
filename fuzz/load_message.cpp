// Outside bytes as a receiver meets them (new-form user data, transport
// frames): COrvelMessageFactory::LoadMessage over a read-only storage of
// exactly the input. A loaded message must not be an internal event nor a
// wrapper around one or around another wrapper; it is dumped, measured and
// saved, and the measured size must match the bytes written. While loading,
// no single allocation may be far beyond the input's size (watched through
// the sanitizer allocator's hooks when the target runs under one).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));

namespace {

thread_local bool t_watching = false;
thread_local std::size_t t_largest = 0;

void OnMalloc(const volatile void*, std::size_t size)
{
    if (t_watching && size > t_largest)
        t_largest = size;
}

void OnFree(const volatile void*) {}

void InstallHooksOnce()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                  __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    (void)installed;
}

// Texts widen to 4 bytes per UTF-16 unit and vectors double as they grow:
// a few times the input, plus the objects themselves.
std::size_t AllocationLimit(std::size_t inputSize)
{
    return 64 * 1024 + 8 * inputSize;
}

bool FromPeerIsAllowed(const COrvelMessageBase& message)
{
    const auto type = static_cast<std::uint32_t>(message.m_nMsgType);
    if (COrvelMessageFactory::IsInternalEvent(type))
        return false;
    if (const auto* wrapper = dynamic_cast<const COrvelMessageMCSCommand*>(&message)) {
        const auto inner = wrapper->GetMessage();
        if (inner && (dynamic_cast<const COrvelMessageMCSCommand*>(inner.get()) ||
                      COrvelMessageFactory::IsInternalEvent(static_cast<std::uint32_t>(inner->m_nMsgType))))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    InstallHooksOnce();

    COrvelReadOnlyMemStorage in(data, static_cast<std::uint32_t>(size));
    t_largest = 0;
    t_watching = true;
    const auto message = COrvelMessageFactory::LoadMessage(in);
    t_watching = false;
    if (t_largest > AllocationLimit(size))
        std::abort();
    if (!message)
        return 0;
    if (!FromPeerIsAllowed(*message))
        std::abort();

    std::string text;
    message->Dump(text);
    std::uint32_t counted = 0, written = 0;
    COrvelMemStorage out;
    if (message->GetSerializedSize(counted) && message->Save(out) && (!out.GetSize(written) || counted != written))
        std::abort();
    return 0;
}
