// Commands by id. A router passes each command along its chain of targets
// (view, document, frame, application: the first that handles it wins) and,
// after every command, every handled posted message and every input event,
// runs the idle update pass: each command shown on screen is told whether it
// is enabled and checked.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "platform/base/OrvelExport.h"

namespace orvel::ui {

struct CommandState {
    bool enabled = false;
    bool checked = false;
};

class ORVEL_EXPORT ICommandTarget {
public:
    virtual ~ICommandTarget() = default;
    // True when this target handled the command.
    virtual bool OnCommand(unsigned id) = 0;
    // True when this target decides the state of the command. A command no
    // target decides is disabled.
    virtual bool OnUpdateCommand(unsigned id, CommandState& state) = 0;
};

class ORVEL_EXPORT CommandRouter {
public:
    CommandRouter();
    ~CommandRouter();
    CommandRouter(const CommandRouter&) = delete;
    CommandRouter& operator=(const CommandRouter&) = delete;

    // The targets, first asked first; not owned.
    void SetTargets(std::vector<ICommandTarget*> chain) { m_targets = std::move(chain); }
    // The element that shows command `id` (a button, a menu item); it is
    // given the command's state at each pass.
    void AddCommand(unsigned id, std::function<void(const CommandState&)> show);

    // False when no target handled it. The idle pass follows either way.
    bool Execute(unsigned id);
    void RunIdleUpdate();
    // The state the targets give the command now; disabled when none decides it.
    CommandState QueryState(unsigned id);

private:
    std::vector<ICommandTarget*> m_targets;
    std::map<unsigned, std::function<void(const CommandState&)>> m_commands;
};

// The pass of every router, on the GUI thread.
ORVEL_EXPORT void RunIdleUpdates();

}  // namespace orvel::ui
