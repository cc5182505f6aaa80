// A named manual-reset event shared between processes, in place of the
// Windows named event. The event is a one-byte file ('0' or '1') in the
// runtime folder: names beginning with "Global\" are machine-wide, others
// belong to the user. An opened event keeps its file open, so it sees the
// state even after its creator closed it and the name went away, as a
// handle keeps a Windows event alive; waiters watch it with inotify.
//
// Only the creator's user can set the event (the file is 0644 in a folder
// that only it can write); any process that can read the folder can wait.
#pragma once

#include <string>

namespace platform::ipc {

class NamedEvent {
public:
    NamedEvent() = default;
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // The file of the event `name`; empty for a name that cannot be one
    // (it must be a GUID-like token, optionally after "Global\").
    static std::string PathOf(const std::string& name);

    // Makes a fresh event, not set, replacing whatever the name held. The
    // name goes away when the creator closes it.
    bool Create(const std::string& name);
    // Opens an existing event for waiting. False when it does not exist.
    bool Open(const std::string& name);
    void Close();

    bool Set();
    bool IsSet() const;
    // Readable when the event may have changed (check IsSet, then Drain).
    int WaitFd() const { return m_watchFd; }
    void Drain() const;
    // Errno of the last failure.
    int LastError() const { return m_error; }

private:
    bool Watch();

    int m_fd = -1;
    int m_watchFd = -1;
    bool m_bCreator = false;
    std::string m_path;
    int m_error = 0;
};

}  // namespace platform::ipc
