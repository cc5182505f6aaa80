// Base of the node list (7) and user list (8): the domain and a list of node
// ids, after the packet header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/messages/OrvelMessageTransport.h"

class COrvelMessageList : public COrvelMessageTransport {
public:
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;

    std::uint32_t m_domain = 0;
    std::vector<std::uint64_t> m_vecNodeIds;  // a load appends to it

protected:
    explicit COrvelMessageList(int type) : COrvelMessageTransport(type) {}
};
