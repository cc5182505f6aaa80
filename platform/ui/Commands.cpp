/*
 * Routes a command along the targets and keeps the elements that show commands up to date. Routers
 * enter a shared list for as long as they live, and RunIdleUpdates walks that list on the GUI
 * thread. The first router made while an application object exists also installs an event filter,
 * which turns mouse, key and wheel input into a deferred pass.
 */
#include "platform/ui/Commands.h"

#include <algorithm>
#include <mutex>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>

#include "platform/base/OrvelHandOver.h"
#include "platform/log/OrvelLogger.h"
#include "platform/ui/Messages.h"

namespace orvel::ui {
namespace {

std::vector<CommandRouter*>& Routers()
{
    static std::vector<CommandRouter*> routers;  // GUI thread only
    return routers;
}

// Input reaches widgets without passing through the layer; the pass follows
// it once the event loop is idle again, once however many events came.
class InputWatcher final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The application's filters see a message posted from another thread
        // before its window does: taken over here, before its type is read.
        platform::TakeOver(event);
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            if (!m_bPending) {
                m_bPending = true;
                QTimer::singleShot(0, this, [this] {
                    // Cleared before the pass runs, so input that arrives during the pass can
                    // schedule another one.
                    m_bPending = false;
                    RunIdleUpdates();
                });
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_bPending = false;
};

void WatchInput()
{
    auto* app = QCoreApplication::instance();
    static QObject* watcher = nullptr;
    if (!app || watcher)
        return;
    watcher = new InputWatcher;
    watcher->setParent(app);
    app->installEventFilter(watcher);
    // The watcher dies with the application, its parent; forgetting it lets a router made under a
    // later application install a new one.
    QObject::connect(app, &QObject::destroyed, [] { watcher = nullptr; });
}

}  // namespace

CommandRouter::CommandRouter()
{
    Routers().push_back(this);
    WatchInput();
}

CommandRouter::~CommandRouter()
{
    auto& routers = Routers();
    routers.erase(std::remove(routers.begin(), routers.end(), this), routers.end());
}

void CommandRouter::AddCommand(unsigned id, std::function<void(const CommandState&)> show)
{
    m_commands[id] = std::move(show);
}

bool CommandRouter::Execute(unsigned id)
{
    bool handled = false;
    try {
        for (auto* target : m_targets) {
            if (target && target->OnCommand(id)) {
                handled = true;
                break;
            }
        }
    } catch (...) {
        log::LogExceptionCaught(__FILE__, __LINE__);
    }
    // Runs even when a target threw, in which case handled is still false.
    RunIdleUpdate();
    return handled;
}

void CommandRouter::RunIdleUpdate()
{
    try {
        for (const auto& [id, show] : m_commands) {
            const CommandState state = QueryState(id);
            if (show)
                show(state);
        }
    }
    ORVEL_CATCH_ALL()
}

CommandState CommandRouter::QueryState(unsigned id)
{
    // Starts disabled and unchecked, so that is the answer when no target decides.
    CommandState state;
    for (auto* target : m_targets) {
        if (target && target->OnUpdateCommand(id, state))
            break;
    }
    return state;
}

void RunIdleUpdates()
{
    if (!IsGuiThread())
        return;
    const auto routers = Routers();
    for (auto* router : routers) {
        // Showing a state may destroy routers. The copy keeps the loop valid, and a router no
        // longer in the live list is skipped by its address alone, without being touched.
        if (std::find(Routers().begin(), Routers().end(), router) != Routers().end())
            router->RunIdleUpdate();
    }
}

}  // namespace orvel::ui
