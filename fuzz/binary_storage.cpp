// Outside bytes through the binary storages: a data container load, then a
// run of length-prefixed strings and scalars chosen by the bytes themselves.
// Whatever is read is written again, and the counting storage must agree with
// the memory storage.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "command/messages/OrvelFakeStorage.h"
#include "command/messages/OrvelMemStorage.h"
#include "command/messages/OrvelMessageDataContainer.h"
#include "command/messages/OrvelReadOnlyMemStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const auto length = static_cast<std::uint32_t>(size);

    COrvelReadOnlyMemStorage containerIn(data, length);
    COrvelMessageDataContainer container;
    if (container.Load(containerIn)) {
        std::uint32_t counted = 0, written = 0;
        COrvelMemStorage out;
        if (!container.Save(out) || !container.GetSerializedSize(counted) || !out.GetSize(written) || counted != written)
            std::abort();
    }

    COrvelReadOnlyMemStorage in(data, length);
    COrvelMemStorage out;
    COrvelFakeStorage counter;
    std::uint8_t selector = 0;
    while (in.ReadUInt8(selector)) {
        bool ok = true;
        switch (selector % 4) {
        case 0: {
            std::string text;
            ok = in.ReadString(text) && out.WriteString(text) && counter.WriteString(text);
            break;
        }
        case 1: {
            std::wstring wide;
            ok = in.ReadWString(wide) && out.WriteWString(wide) && counter.WriteWString(wide);
            break;
        }
        case 2: {
            std::uint32_t value = 0;
            ok = in.ReadStrLen(value) && out.WriteStrLen(value) && counter.WriteStrLen(value);
            break;
        }
        default: {
            double value = 0;
            ok = in.ReadDouble(value) && out.WriteDouble(value) && counter.WriteDouble(value);
            break;
        }
        }
        if (!ok)
            break;
    }
    std::uint32_t counted = 0, written = 0;
    counter.GetSize(counted);
    out.GetSize(written);
    if (counted != written)
        std::abort();
    return 0;
}
