/*
 * Keeps one process-wide record of window classes and listed top-level windows, guarded by a
 * single mutex so that look-ups can run on any thread. Look-ups hand out ids rather than widget
 * pointers; a widget is touched again only in PostSystemClose, which turns the id back into a
 * widget on the GUI thread. A window enters through AddTopLevelWindow, may then be given
 * properties, and leaves by RemoveTopLevelWindow, called directly or by the widget's destroyed
 * signal.
 */
#include "platform/ui/TopLevelWindows.h"

#include <map>
#include <mutex>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/Messages.h"

namespace orvel::ui {
namespace {

struct ClassEntry {
    unsigned style = 0;
    unsigned iconId = 0;
    int registrations = 0;
};

struct TopLevel {
    WindowId id = 0;
    QString className;
    std::vector<std::wstring> props;
    QPointer<QWidget> widget;  // read on the GUI thread only
};

struct State {
    std::mutex mutex;
    std::map<std::wstring, ClassEntry> classes;
    std::vector<TopLevel> windows;  // in creation order
};

State& GetState()
{
    static State* state = new State;  // outlives windows destroyed at exit
    return *state;
}

}  // namespace

bool RegisterWindowClass(const std::wstring& name, unsigned style, unsigned iconId)
{
    if (name.empty())
        return false;
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    // A new name gets an entry with a zero count, which marks it as not yet registered. The first
    // registration wins: a second call with another style returns true but keeps the old style,
    // and the count stays 1.
    auto& entry = state.classes[name];
    if (entry.registrations == 0) {
        entry.style = style;
        entry.iconId = iconId;
        entry.registrations = 1;
    }
    return true;
}

bool IsWindowClassRegistered(const std::wstring& name)
{
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.classes.count(name) != 0;
}

int WindowClassRegistrations(const std::wstring& name)
{
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    auto it = state.classes.find(name);
    return it == state.classes.end() ? 0 : it->second.registrations;
}

void AddTopLevelWindow(QWidget* widget, WindowId id, const std::wstring& className)
{
    if (!widget || !id)
        return;
    {
        auto& state = GetState();
        std::lock_guard lock(state.mutex);
        state.windows.push_back(TopLevel{id, QString::fromStdWString(className), {}, widget});
    }
    // The handler captures the id alone, since the widget is already being torn down when
    // destroyed is emitted.
    QObject::connect(widget, &QObject::destroyed, [id] { RemoveTopLevelWindow(id); });
}

void RemoveTopLevelWindow(WindowId id)
{
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    // An id that is no longer listed matches nothing, so an explicit removal followed by the
    // destroyed signal does no harm.
    std::erase_if(state.windows, [id](const TopLevel& w) { return w.id == id; });
}

void SetWindowProp(WindowId id, const std::wstring& name)
{
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    // The window must be listed first; a property for an unknown id is dropped without notice.
    for (auto& w : state.windows) {
        if (w.id == id) {
            w.props.push_back(name);
            return;
        }
    }
}

WindowId FindTopLevelWindow(const std::wstring& className, const std::wstring& propName)
{
    const auto wanted = QString::fromStdWString(className);
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    for (const auto& w : state.windows) {
        if (w.className.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        // Property names are compared exactly, unlike the class. A window of the right class
        // without the property does not end the search.
        for (const auto& prop : w.props) {
            if (prop == propName)
                return w.id;
        }
    }
    return 0;
}

WindowId FindTopLevelWindowOfClass(const std::wstring& className)
{
    const auto wanted = QString::fromStdWString(className);
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    for (const auto& w : state.windows) {
        if (w.className.compare(wanted, Qt::CaseInsensitive) == 0)
            return w.id;
    }
    return 0;
}

bool PostSystemClose(WindowId id)
{
    // The id is resolved when the task runs, not when it is queued, so a window removed in between
    // is left alone. The result tells only whether the task was queued, not whether the id was
    // known.
    return RunOnGuiThread([id] {
        QPointer<QWidget> widget;
        {
            auto& state = GetState();
            std::lock_guard lock(state.mutex);
            for (const auto& w : state.windows) {
                if (w.id == id)
                    widget = w.widget;
            }
        }
        // Outside the lock: the close handler may destroy windows.
        if (widget)
            widget->close();
    });
}

}  // namespace orvel::ui
