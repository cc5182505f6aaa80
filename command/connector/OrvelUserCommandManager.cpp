/*
 * Runs classroom commands over the session layer, giving each command id one private channel and
 * one entry in the command map. Starting a command convenes its channel if it is new, records the
 * students and their messages, then admits them to the channel. Stopping it sends the stop
 * message, expels the students and, once none remain, disbands the channel and drops the entry.
 * The provider is held weakly and locked anew by each operation that needs it, so its
 * disappearance shows up as a failed step. Initialize has to supply the provider and the ids
 * before a command can be created.
 */
#include "command/connector/OrvelUserCommandManager.h"

#include "command/connector/OrvelUserCommand.h"
#include "command/mcs/MCSConnectionKey.h"
#include "command/mcs/OrvelMCSProvider.h"
#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageMCSCommand.h"
#include "platform/log/OrvelLogger.h"

namespace {

void LogError(const char* text)
{
    orvel::log::Write(orvel::log::Error, text);
}

}  // namespace

bool COrvelUserCommandManager::Initialize(const std::shared_ptr<COrvelMCSProvider>& provider, std::uint32_t domainId,
                                          std::uint16_t managerUserId, std::uint64_t nodeId)
{
    try {
        // Refused only while the earlier provider is still alive; once it has been destroyed, or
        // Uninitialize has run, a new one is accepted.
        if (!m_wpProvider.expired()) {
            LogError("COrvelUserCommandManager::Initialize - manager already initialized.");
            return false;
        }
        m_wpProvider = provider;
        m_nDomainId = domainId;
        m_nManagerUserId = managerUserId;
        m_nNodeId = nodeId;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommandManager::Uninitialize()
{
    // Without a provider no channel can be convened, so StartCommand fails for a new command until
    // Initialize is called again.
    m_wpProvider.reset();
    m_nDomainId = 0;
    m_nManagerUserId = orvel::mcs::kNoUserId;
    return true;
}

bool COrvelUserCommandManager::StartCommand(int commandId, const Users& users,
                                            const std::shared_ptr<COrvelMessageBase>& message, bool replace)
{
    return StartCommand(commandId, users, message, replace ? MessageRule::eReplace : MessageRule::eKeep);
}

bool COrvelUserCommandManager::StartCommand(int commandId, const Users& users,
                                            const std::shared_ptr<COrvelMessageBase>& message, MessageRule rule)
{
    return StartCommand(commandId, users, message, rule, {});
}

bool COrvelUserCommandManager::StartCommand(int commandId, const Users& users,
                                            const std::shared_ptr<COrvelMessageBase>& message, const UserMessages& own)
{
    return StartCommand(commandId, users, message, MessageRule::eReplace, own);
}

// The other overloads end here. True means that the command exists and was processed; the outcomes
// of adding and admitting the students are not part of the result.
bool COrvelUserCommandManager::StartCommand(int commandId, const Users& users,
                                            const std::shared_ptr<COrvelMessageBase>& message, MessageRule rule,
                                            const UserMessages& own)
{
    try {
        CommandPtr command;
        // A new command takes the message as its own whatever the rule. For a running one only
        // eReplace changes it, so under eKeep students who join later get the message the command
        // was started with.
        if (!FindCommand(commandId, command)) {
            if (!CreateCommand(commandId, message, command)) {
                LogError("COrvelUserCommandManager::StartCommand - failed to create command.");
                return false;
            }
        } else if (rule == MessageRule::eReplace) {
            // Only the shared message changes; a student given a message of its own earlier still
            // gets that one from GetMessageFor.
            command->SetMessage(message);
        }
        // Has to come before the messages are set, because SetUserMessage refuses an id the
        // command does not name yet.
        AddUsers(command, users);
        if (rule == MessageRule::eOwn)
            for (const auto user : users)
                command->SetUserMessage(user, message);
        // Applied last, so an entry here wins over a message set by the rule above. Entries for
        // ids the command does not name are ignored.
        for (const auto& [user, itsOwn] : own)
            command->SetUserMessage(user, itsOwn);
        // Admission comes after the bookkeeping, so that the command already knows the students
        // and their messages when they enter the channel.
        AdmitUsers(command, users);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Stops the command for the given students only, and ends it when nobody is left. With students 3,
// 5 and 7 in the command, stopping 5 and 9 reaches only 5 and sets remaining to 2; stopping 3 and
// 7 afterwards sets it to 0 and disbands the channel. When the command is not found, remaining is
// left untouched.
bool COrvelUserCommandManager::StopCommand(int commandId, const Users& users,
                                           const std::shared_ptr<COrvelMessageBase>& stopMessage, int& remaining)
{
    try {
        CommandPtr command;
        if (!FindCommand(commandId, command)) {
            orvel::log::Write(orvel::log::Warning, "COrvelUserCommandManager::StopCommand - command doesn't exist.");
            return false;
        }
        Users purified;
        PurifyUsers(command, users, purified);
        bool result = true;
        // A command whose students have all left ends without a word.
        if (!purified.empty()) {
            // The stop message travels on the command's private channel, so it is sent while the
            // students are still admitted to it.
            result = SendDataRequest(command, purified, stopMessage);
            // The call stands left of the && so that it runs even after a failed send; the failure
            // is still kept in the result.
            result = ExpelUsers(command, purified) && result;
            result = RemoveUsers(command, purified) && result;
        }
        remaining = command->GetUserCount();
        // Counted from the command itself, so this also ends a command that ForgetUser had already
        // emptied.
        if (remaining == 0)
            result = ForgetCommand(command) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

// Ends the showcase for all its students at once. The list comes from the command, so it needs no
// purifying, and the students are not removed one by one because the whole command is erased.
bool COrvelUserCommandManager::StopShowcaseCommand(const std::shared_ptr<COrvelMessageBase>& stopMessage)
{
    try {
        constexpr int kShowcase = 2;
        CommandPtr command;
        if (!FindCommand(kShowcase, command)) {
            orvel::log::Write(orvel::log::Warning, "COrvelUserCommandManager::StopCommand - command doesn't exist.");
            return false;
        }
        Users users;
        command->GetUsers(users);
        bool result = SendDataRequest(command, users, stopMessage);
        // Its students are expelled and its channel disbanded like those of
        // any other command, so that neither outlives the showcase.
        result = ExpelUsers(command, users) && result;
        const auto provider = m_wpProvider.lock();
        // A failed disband is reported but does not keep the entry, unlike in ForgetCommand; the
        // showcase can therefore be started afresh.
        if (!provider || !provider->ChannelDisband(m_nDomainId, command->GetChannelId())) {
            LogError("COrvelUserCommandManager::StopShowcaseCommand - can't disband private channel object.");
            result = false;
        }
        return EraseCommand(kShowcase) && result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommandManager::FindCommand(int commandId, CommandPtr& command) const
{
    // Cleared first, so that a caller reusing the pointer never sees a former command after a
    // miss.
    command.reset();
    const auto found = m_mapCommands.find(commandId);
    if (found == m_mapCommands.end())
        return false;
    command = found->second;
    return true;
}

bool COrvelUserCommandManager::FindCommandByChannel(std::uint16_t channelId, CommandPtr& command) const
{
    command.reset();
    // The map is keyed by command id, so a channel is looked up by a linear scan.
    for (const auto& [id, candidate] : m_mapCommands) {
        if (candidate && candidate->GetChannelId() == channelId) {
            command = candidate;
            return true;
        }
    }
    return false;
}

// Convenes the channel first, since a command's channel id is fixed at construction. The caller
// has to have checked that the id is not in the map; StartCommand does so through FindCommand.
bool COrvelUserCommandManager::CreateCommand(int commandId, const std::shared_ptr<COrvelMessageBase>& message,
                                             CommandPtr& command)
{
    try {
        const auto provider = m_wpProvider.lock();
        if (!provider) {
            LogError("COrvelUserCommandManager::CreateCommand - invalid provider object.");
            return false;
        }
        std::uint16_t channelId = orvel::mcs::kNoUserId;
        if (!provider->ChannelConvene(m_nDomainId, m_nManagerUserId, channelId)) {
            LogError("COrvelUserCommandManager::CreateCommand - can't create private channel object.");
            return false;
        }
        auto created = std::make_shared<COrvelUserCommand>(commandId, channelId, message);
        if (!created) {
            LogError("COrvelUserCommandManager::CreateCommand - can't create command object.");
            return false;
        }
        if (!m_mapCommands.emplace(commandId, created).second)
            return false;
        command = std::move(created);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommandManager::EraseCommand(int commandId)
{
    try {
        if (m_mapCommands.erase(commandId) == 0) {
            LogError("COrvelUserCommandManager::EraseCommand - can't find command.");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Disbands the channel and then drops the entry. If the provider is gone or refuses, the entry
// stays, so the channel id is not lost and a later StopCommand can try again.
bool COrvelUserCommandManager::ForgetCommand(const CommandPtr& command)
{
    try {
        const auto provider = m_wpProvider.lock();
        if (!provider) {
            LogError("COrvelUserCommandManager::ForgetCommand - invalid provider object.");
            return false;
        }
        if (!command)
            return false;
        if (!provider->ChannelDisband(m_nDomainId, command->GetChannelId())) {
            LogError("COrvelUserCommandManager::ForgetCommand - can't disband private channel object.");
            return false;
        }
        return EraseCommand(command->GetCommandId());
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommandManager::AddUsers(const CommandPtr& command, const Users& users)
{
    try {
        if (!command) {
            LogError("COrvelUserCommandManager::AddUsers - invalid command object.");
            return false;
        }
        // Each id is named as held by the connection that holds it now.
        const auto provider = m_wpProvider.lock();
        for (const auto user : users) {
            // Stays 0 when there is no provider. The command then accepts the id from any
            // connection, unless it already knows a node for it, which AddUser keeps.
            std::uint64_t node = 0;
            if (provider)
                provider->GetUserNode(m_nDomainId, user, node);
            command->AddUser(user, node);
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Takes a departed student out of every command, then out of the provider; a provider already gone
// counts as success. A command emptied this way stays in the map with its channel until
// StopCommand is called for it, which then sends nothing and disbands the channel.
bool COrvelUserCommandManager::ForgetUser(std::uint16_t userId)
{
    try {
        for (const auto& [id, command] : m_mapCommands)
            if (command)
                command->RemoveUser(userId);
        const auto provider = m_wpProvider.lock();
        return !provider || provider->ForgetUser(m_nDomainId, userId);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommandManager::RemoveUsers(const CommandPtr& command, const Users& users)
{
    try {
        if (!command) {
            LogError("COrvelUserCommandManager::RemoveUsers - invalid command object.");
            return false;
        }
        for (const auto user : users)
            command->RemoveUser(user);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Appends to purified the ids the command names, in the order given. Stop messages and expulsions
// thus never go to a student outside the command.
bool COrvelUserCommandManager::PurifyUsers(const CommandPtr& command, const Users& users, Users& purified)
{
    try {
        if (!command) {
            LogError("COrvelUserCommandManager::PurifyUsers - invalid command object.");
            return false;
        }
        for (const auto user : users)
            if (command->HasUser(user))
                purified.push_back(user);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommandManager::AdmitUsers(const CommandPtr& command, const Users& users)
{
    try {
        if (!command) {
            LogError("COrvelUserCommandManager::AdmitUsers - invalid command object.");
            return false;
        }
        const auto provider = m_wpProvider.lock();
        if (!provider) {
            LogError("COrvelUserCommandManager::AdmitUsers - invalid provider object.");
            return false;
        }
        return provider->AdmitUsers(m_nDomainId, m_nManagerUserId, command->GetChannelId(), users);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommandManager::ExpelUsers(const CommandPtr& command, const Users& users)
{
    try {
        if (!command) {
            LogError("COrvelUserCommandManager::ExpelUsers - invalid command object.");
            return false;
        }
        const auto provider = m_wpProvider.lock();
        if (!provider) {
            LogError("COrvelUserCommandManager::ExpelUsers - invalid provider object.");
            return false;
        }
        return provider->ExpelUsers(m_nDomainId, m_nManagerUserId, command->GetChannelId(), users);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelUserCommandManager::SendDataRequest(const CommandPtr& command, const Users& users,
                                               const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        if (!command) {
            LogError("COrvelUserCommandManager::SendDataRequest - invalid command object.");
            return false;
        }
        const auto provider = m_wpProvider.lock();
        if (!provider) {
            LogError("COrvelUserCommandManager::SendDataRequest - invalid provider object.");
            return false;
        }
        // One wrapper is built and shared by all the sends, so it must not be altered per student.
        const auto wrapper = WrapCommand(message);
        if (!wrapper)
            return false;
        bool result = true;
        // A failed send does not stop the loop: the remaining students are still tried, and a
        // single failure makes the result false. An empty list gives true.
        for (const auto user : users)
            result = provider->SendDataRequest(m_nDomainId, {0, user}, m_nNodeId, m_nManagerUserId,
                                               command->GetChannelId(), wrapper) &&
                     result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

std::shared_ptr<COrvelMessageMCSCommand> COrvelUserCommandManager::WrapCommand(
    const std::shared_ptr<COrvelMessageBase>& message)
{
    try {
        // The factory returns the base type; the cast yields null if it made nothing or another
        // type, and SendDataRequest then sends nothing.
        auto wrapper = std::dynamic_pointer_cast<COrvelMessageMCSCommand>(
            COrvelMessageFactory::CreateMessage(MessageTypeCode(MessageType::COrvelMessageMCSCommand)));
        if (!wrapper)
            return nullptr;
        wrapper->m_nCommandTag = COrvelMessageMCSCommand::kCommandTag;
        // A null message is allowed: the wrapper then goes out with its tag but without an inner
        // message, and its command id is left as the factory made it.
        if (message) {
            // The id on the wire is the type of the wrapped message, not the id under which the
            // manager keeps the command.
            wrapper->m_nCommandId = static_cast<std::uint32_t>(message->m_nMsgType);
            wrapper->SetMessage(message);
        }
        return wrapper;
    }
    ORVEL_CATCH_ALL(nullptr)
}
