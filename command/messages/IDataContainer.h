// The data face of a received data container, read by the
// teacher application during one callback. COrvelMessageDataContainer is its
// only implementer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class COrvelMemoryBuffer;

class IDataContainer {
public:
    virtual ~IDataContainer() = default;

    // The payload kind (DataContainerKind).
    virtual std::uint32_t GetType() const = 0;
    // Used bytes of the payload, 0 without one.
    virtual std::uint32_t GetDataSize() const = 0;
    // A second reference to the payload; false, `data` untouched, without one.
    virtual bool GetData(std::shared_ptr<COrvelMemoryBuffer>& data) const = 0;
    // The id text of the sending student.
    virtual std::string GetUserId() const = 0;
    // The IPv4 address (network order) of the computer whose session
    // connection carried it; 0 when unknown.
    virtual std::uint32_t GetPeerAddress() const { return 0; }
};
