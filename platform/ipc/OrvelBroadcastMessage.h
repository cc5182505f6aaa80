// A registered message sent to every receiver of the user's runtime folder,
// in place of a broadcast of a registered window message: each receiver
// listens on its own local socket in $XDG_RUNTIME_DIR/orvel/messages/<name>/,
// the sender connects to each in turn, sends the message and waits for the
// receiver's handler to return, as a timed send does. Sender and receiver
// accept only peers of their own user (or root).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace platform::ipc {

// The number of receivers that handled the message; each gets at most
// `timeout` (a receiver that does not answer in time is skipped). -1 when
// the message name is not a GUID-like token or there is no runtime folder.
int BroadcastMessage(const std::string& name, std::chrono::milliseconds timeout);

class MessageReceiver {
public:
    MessageReceiver() = default;
    ~MessageReceiver();
    MessageReceiver(const MessageReceiver&) = delete;
    MessageReceiver& operator=(const MessageReceiver&) = delete;

    // Listens for `name`; `handler` runs on the receiver's own thread.
    bool Start(const std::string& name, std::function<void()> handler);
    void Stop();

private:
    void Serve();

    int m_listenFd = -1;
    int m_stopFd = -1;
    std::string m_path;
    std::function<void()> m_handler;
    std::thread m_thread;
};

}  // namespace platform::ipc
