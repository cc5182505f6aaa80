#include "platform/ui/Messages.h"

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>

#include "platform/base/OrvelHandOver.h"
#include "platform/log/OrvelLogger.h"
#include "platform/ui/Commands.h"
#include "platform/ui/WindowRegistry.h"

namespace orvel::ui {
namespace {

QEvent::Type PostedEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Owns its payload: Qt deletes an event that is never delivered (receiver
// deleted, application ended), and the payload goes with it. The poster's
// thread hands it over before it is queued (see Post); whichever thread
// delivers or deletes it takes it over first.
class PostedEvent final : public QEvent {
public:
    PostedEvent(UINT message, WPARAM wParam, std::unique_ptr<IPayload> payload)
        : QEvent(PostedEventType()), m_nMessage(message), m_wParam(wParam), m_spPayload(std::move(payload))
    {
    }
    ~PostedEvent() override { platform::TakeOver(this); }
    unsigned m_nMessage;
    std::uintptr_t m_wParam;
    std::unique_ptr<IPayload> m_spPayload;
};

class Receiver final : public QObject {
public:
    explicit Receiver(MessageTarget* target) : m_pTarget(target) {}

    bool event(QEvent* e) override
    {
        // Before the type is read: it is among what a poster wrote.
        platform::TakeOver(e);
        if (e->type() != PostedEventType())
            return QObject::event(e);
        if (!m_pTarget)
            return true;
        auto* posted = static_cast<PostedEvent*>(e);
        m_bDispatching = true;
        try {
            m_pTarget->OnPostedMessage(posted->m_nMessage, posted->m_wParam, std::move(posted->m_spPayload));
        } catch (...) {
            log::LogExceptionCaught(__FILE__, __LINE__);
        }
        m_bDispatching = false;
        // What a handled message changed shows at once in every command's state.
        RunIdleUpdates();
        return true;
    }

    // The window is going: what is still queued is dropped, each event
    // freeing its payload, and nothing reaches the target any more. A window
    // destroyed by its own handler leaves the receiver to the event loop.
    void Retire()
    {
        m_pTarget = nullptr;
        QCoreApplication::removePostedEvents(this);
        if (m_bDispatching)
            deleteLater();
        else
            delete this;
    }

private:
    MessageTarget* m_pTarget;
    bool m_bDispatching = false;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<WindowId, detail::WindowEntry> windows;
    std::map<std::string, unsigned> registered;
    std::atomic<WindowId> nextId{1};
};

Registry& GetRegistry()
{
    static Registry* registry = new Registry;  // outlives every static window
    return *registry;
}

}  // namespace

bool IsGuiThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

MessageTarget::MessageTarget() : m_id(GetRegistry().nextId.fetch_add(1))
{
    auto* receiver = new Receiver(this);
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    registry.windows[m_id] = detail::WindowEntry{this, receiver, {}};
}

MessageTarget::~MessageTarget()
{
    Receiver* receiver = nullptr;
    {
        auto& registry = GetRegistry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.windows.find(m_id);
        if (it != registry.windows.end()) {
            receiver = static_cast<Receiver*>(it->second.receiver);
            registry.windows.erase(it);
        }
    }
    if (receiver)
        receiver->Retire();
}

std::intptr_t MessageTarget::OnMessage(UINT, WPARAM, LPARAM)
{
    return 0;
}

void MessageTarget::OnPostedMessage(UINT, WPARAM, std::unique_ptr<IPayload>) {}

bool Post(WindowId window, UINT message, WPARAM wParam, std::unique_ptr<IPayload> payload)
{
    try {
        if (!QCoreApplication::instance() || QCoreApplication::closingDown())
            return false;
        auto& registry = GetRegistry();
        // Posting under the lock: the receiver cannot be deleted in between.
        std::lock_guard lock(registry.mutex);
        auto it = registry.windows.find(window);
        if (it == registry.windows.end())
            return false;
        auto event = std::make_unique<PostedEvent>(message, wParam, std::move(payload));
        platform::HandOver(event.get());
        QCoreApplication::postEvent(it->second.receiver, event.release());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool Send(WindowId window, UINT message, WPARAM wParam, LPARAM lParam, std::intptr_t* result)
{
    try {
        if (!IsGuiThread())
            return false;
        detail::WindowEntry entry;
        if (!detail::LookUp(window, entry))
            return false;
        const auto answer = entry.target->OnMessage(message, wParam, lParam);
        if (result)
            *result = answer;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

unsigned RegisterMessage(const std::string& name)
{
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.registered.find(name);
    if (it != registry.registered.end())
        return it->second;
    const auto next = kFirstRegisteredMessage + unsigned(registry.registered.size());
    if (next > 0xFFFF)
        return 0;
    registry.registered.emplace(name, next);
    return next;
}

namespace {

// The work as Qt queues it. Qt moves it into its queued call on the caller's
// thread and runs it on the GUI thread, ordered by Qt's own locks: the last
// move states the hand-over, and the GUI thread takes it over before it
// touches the work.
class GuiWork {
public:
    explicit GuiWork(std::function<void()> work) : m_work(std::move(work)) {}
    GuiWork(GuiWork&& other) noexcept : m_work(std::move(other.m_work)) { platform::HandOver(this); }
    GuiWork(const GuiWork&) = delete;
    GuiWork& operator=(const GuiWork&) = delete;
    GuiWork& operator=(GuiWork&&) = delete;
    ~GuiWork() { platform::TakeOver(this); }

    void operator()()
    {
        platform::TakeOver(this);
        try {
            m_work();
        } catch (...) {
            log::LogExceptionCaught(__FILE__, __LINE__);
        }
    }

private:
    std::function<void()> m_work;
};

}  // namespace

bool RunOnGuiThread(std::function<void()> work)
{
    auto* app = QCoreApplication::instance();
    if (!app || !work)
        return false;
    return QMetaObject::invokeMethod(app, GuiWork(std::move(work)), Qt::QueuedConnection);
}

namespace detail {

bool LookUp(WindowId id, WindowEntry& entry)
{
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(id);
    if (it == registry.windows.end())
        return false;
    entry = it->second;
    return true;
}

void SetWidget(WindowId id, QWidget* widget)
{
    auto& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(id);
    if (it != registry.windows.end())
        it->second.widget = widget;
}

}  // namespace detail
}  // namespace orvel::ui
