/*
 * Keeps a table from session ids to ready-made log texts, and a replaceable link through which
 * other components read it. The text is built when a computer is noted, so a look-up only copies a
 * string under the table's mutex. An unknown id and an unset table both give an empty string,
 * which callers can append unchecked.
 */
#include "command/network/SessionComputers.h"

#include "command/messages/OrvelStringHelpers.h"
#include "platform/log/OrvelLogText.h"

using orvel::log::AddressText;

void CSessionComputers::Note(std::uint16_t userId, const std::wstring& name, std::uint32_t address)
{
    std::string text = Describe(name, address);
    std::lock_guard lock(m_mutex);
    // Noting an id again replaces its text, so an id taken over by another session names the newer
    // computer.
    m_mapComputers[userId] = std::move(text);
}

void CSessionComputers::Forget(std::uint16_t userId)
{
    std::lock_guard lock(m_mutex);
    m_mapComputers.erase(userId);
}

void CSessionComputers::Clear()
{
    std::lock_guard lock(m_mutex);
    m_mapComputers.clear();
}

std::string CSessionComputers::Of(std::uint16_t userId) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_mapComputers.find(userId);
    return it == m_mapComputers.end() ? std::string() : it->second;
}

std::string CSessionComputers::Describe(const std::wstring& name, std::uint32_t address)
{
    // Either part alone is enough for a text: an empty name with a known address gives "
    // ([address])".
    if (name.empty() && address == 0)
        return {};  // nothing is known of it
    return " (" + orvel::log::Escaped(orvel::WideToNarrow(name)) + "[" + AddressText(address) + "])";
}

void CSessionComputersLink::Set(std::shared_ptr<const CSessionComputers> computers)
{
    std::lock_guard lock(m_mutex);
    m_spComputers = std::move(computers);
}

std::string CSessionComputersLink::Of(std::uint16_t userId) const
{
    std::shared_ptr<const CSessionComputers> computers;
    {
        std::lock_guard lock(m_mutex);
        // Only the pointer is copied under this lock. The copy keeps the table alive if Set
        // replaces it meanwhile, and the link's mutex and the table's are never held together.
        computers = m_spComputers;
    }
    return computers ? computers->Of(userId) : std::string();
}
