/*
 * Keeps a channel's member and invitation sets, which are separate: being invited does not make a
 * user a member, and expelling one leaves its invitation in place.
 */
#include "command/mcs/OrvelMCSChannel.h"

#include "platform/log/OrvelLogger.h"

bool COrvelMCSChannel::SetManagerId(std::uint16_t managerId)
{
    try {
        if (m_eType != ePrivateChannel) {
            orvel::log::Write(orvel::log::Error, "COrvelMCSChannel::SetManagerId failed. Not a private channel");
            return false;
        }
        m_nManagerId = managerId;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSChannel::Admit(const std::vector<std::uint16_t>& users)
{
    try {
        m_setUsers.insert(users.begin(), users.end());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMCSChannel::Expel(const std::vector<std::uint16_t>& users)
{
    // Erasing a user that is not a member does nothing, so the result is true for unknown ids too.
    for (const auto user : users)
        m_setUsers.erase(user);
    return true;
}

void COrvelMCSChannel::Withdraw(const std::vector<std::uint16_t>& users)
{
    for (const auto user : users) {
        m_setInvited.erase(user);
        m_setUsers.erase(user);
    }
}
