// Removal of users, type 13, packet code 105: the users that left a domain,
// each as a 16-byte record {u16 user id, 6 zero bytes, i64 node id}.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/messages/OrvelMessageTransport.h"

class COrvelMessageDeleteListUsers : public COrvelMessageTransport {
public:
    static constexpr std::uint32_t kEntrySize = 16;

    struct UserInfo {
        std::uint16_t nUserId = 0;
        std::int64_t nNodeId = 0;
    };

    COrvelMessageDeleteListUsers();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageDeleteListUsers"; }

    // The entry at `index`; an index outside the list is logged and gives
    // false with the outputs untouched.
    bool GetUserInfo(std::uint32_t index, std::uint16_t& userId, std::int64_t& nodeId) const;

    std::uint32_t m_domain = 0;
    std::vector<UserInfo> m_vecUserInfo;  // a load appends to it
};
