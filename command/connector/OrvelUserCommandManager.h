// The user commands of one classroom connection, keyed by command id (the
// feature id): each command runs on a private session-layer channel of its
// own, convened when the command starts and disbanded when its last student
// has been stopped. Starting admits the students to the channel; stopping
// sends them the stop message on it and expels them.
//
// It never talks to the network itself (the provider does) and has no lock:
// the class connector makes it and calls it only under the connector lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class COrvelMCSProvider;
class COrvelMessageBase;
class COrvelMessageMCSCommand;
class COrvelUserCommand;

class COrvelUserCommandManager {
public:
    using CommandPtr = std::shared_ptr<COrvelUserCommand>;
    using Users = std::vector<std::uint16_t>;

    // What a start does to the message of a command that runs already.
    enum class MessageRule {
        eKeep,     // the command keeps its message
        eReplace,  // the command takes the new one, for whoever confirms from now on
        eOwn,      // the listed students take the new one as theirs; the others keep what they get
    };

    COrvelUserCommandManager() = default;

    // Refused while the provider kept before still lives.
    bool Initialize(const std::shared_ptr<COrvelMCSProvider>& provider, std::uint32_t domainId,
                    std::uint16_t managerUserId, std::uint64_t nodeId);
    // Forgets the provider; the node id and the commands stay.
    bool Uninitialize();

    // Starts the command, or admits more students to the running one; with
    // `replace` the running command takes the new message. False only when
    // a new command cannot be made.
    bool StartCommand(int commandId, const Users& users, const std::shared_ptr<COrvelMessageBase>& message,
                      bool replace);
    bool StartCommand(int commandId, const Users& users, const std::shared_ptr<COrvelMessageBase>& message,
                      MessageRule rule);
    // As with eReplace, and each student of `own` takes its message there as
    // its own before it is admitted, so that nothing else reaches it.
    using UserMessages = std::map<std::uint16_t, std::shared_ptr<COrvelMessageBase>>;
    bool StartCommand(int commandId, const Users& users, const std::shared_ptr<COrvelMessageBase>& message,
                      const UserMessages& own);
    // Sends the stop message to those of `users` that belong to the command,
    // expels and removes them; `remaining` gets the count left. The command
    // and its channel end with its last student.
    bool StopCommand(int commandId, const Users& users, const std::shared_ptr<COrvelMessageBase>& stopMessage,
                     int& remaining);
    // The showcase ends for all its students: stop message, expel, channel
    // disbanded, command erased.
    bool StopShowcaseCommand(const std::shared_ptr<COrvelMessageBase>& stopMessage);

    bool FindCommand(int commandId, CommandPtr& command) const;
    // The first command, in ascending id, that holds that channel.
    bool FindCommandByChannel(std::uint16_t channelId, CommandPtr& command) const;

    bool CreateCommand(int commandId, const std::shared_ptr<COrvelMessageBase>& message, CommandPtr& command);
    // Drops the entry; the channel is not disbanded.
    bool EraseCommand(int commandId);
    // Disbands the channel, then drops the entry.
    bool ForgetCommand(const CommandPtr& command);

    bool AddUsers(const CommandPtr& command, const Users& users);
    // The session of that id has ended: no command names it any more, no
    // viewer of it waits, and it is out of every private channel; nothing is
    // sent to it. A command keeps running without it (a student that comes
    // back on a new session is admitted again).
    bool ForgetUser(std::uint16_t userId);
    bool RemoveUsers(const CommandPtr& command, const Users& users);
    // Appends to `purified`, in the order of `users`, the ids the command holds.
    bool PurifyUsers(const CommandPtr& command, const Users& users, Users& purified);
    bool AdmitUsers(const CommandPtr& command, const Users& users);
    bool ExpelUsers(const CommandPtr& command, const Users& users);
    // The message, wrapped, on the command's channel to each listed student.
    bool SendDataRequest(const CommandPtr& command, const Users& users,
                         const std::shared_ptr<COrvelMessageBase>& message);

    // The form in which commands travel: an MCS command (tag "NC") whose
    // command id is the type of the message it carries; without a message,
    // a wrapper with nothing inside. Empty when it cannot be made.
    static std::shared_ptr<COrvelMessageMCSCommand> WrapCommand(const std::shared_ptr<COrvelMessageBase>& message);

    std::uint32_t GetDomainId() const { return m_nDomainId; }
    std::uint16_t GetManagerUserId() const { return m_nManagerUserId; }
    std::uint64_t GetNodeId() const { return m_nNodeId; }

private:
    bool StartCommand(int commandId, const Users& users, const std::shared_ptr<COrvelMessageBase>& message,
                      MessageRule rule, const UserMessages& own);

    std::weak_ptr<COrvelMCSProvider> m_wpProvider;
    std::uint32_t m_nDomainId = 0;
    std::uint16_t m_nManagerUserId = 0xFFFF;
    std::uint64_t m_nNodeId = 0;
    std::map<int, CommandPtr> m_mapCommands;
};
