/*
 * Spawns a program with its standard output on a pipe, reads that pipe line by line, and reaps the
 * process. The constructor sets m_pid and m_out; ReadLine collects bytes in m_buffer; Wait records
 * the end once in m_exit, and Kill and the destructor rely on that record. Pids of running
 * children also stand in g_running, from a successful spawn until Wait reaps them.
 */
#include "tests/mfcext/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

extern char** environ;

// Present in a sanitizer build only: called when a report ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace orvel::test {
namespace {

// A sanitizer that ends the test after a report skips the destructors that
// stop its children: a child left running (an X server) would hold the
// test's output open, so the run would wait for it until its time-out, and
// live on afterwards. The children still running are killed first.
std::array<std::atomic<pid_t>, 64> g_running{};

void KillRunningChildren()
{
    for (auto& slot : g_running) {
        // 0 marks a free slot and must be skipped: kill(0, ...) would signal this process's own
        // group.
        const pid_t pid = slot.load();
        if (pid > 0)
            kill(pid, SIGKILL);
    }
}

void NoteRunning(pid_t pid)
{
    static const bool hooked = [] {
        // The weak symbol's address is null when no sanitizer is linked in.
        if (__sanitizer_set_death_callback)
            __sanitizer_set_death_callback(&KillRunningChildren);
        return true;
    }();
    (void)hooked;
    for (auto& slot : g_running) {
        // Set anew for each slot, since a failed exchange overwrites it with the pid found there.
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, pid))
            return;
    }
}

void NoteEnded(pid_t pid)
{
    for (auto& slot : g_running) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                           int extraOutputFd)
{
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // Splits at the first '=' only: "A=b=c" gives the name "A" and the value "b=c".
        const auto equals = entry.find('=');
        if (equals != std::string::npos)
            merged[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [name, value] : environment)
        merged[name] = value;
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : merged)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    // Pointers are taken only once envStrings is complete; a later push_back could move the
    // strings.
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& s : argvCopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the new program; the dup2 copy on standard output
    // stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // As a spawn action, dup2 of a descriptor onto itself clears its close-on-exec flag in the
    // child.
    if (extraOutputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, extraOutputFd, extraOutputFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&quitSignals, signal);
    // Ignored signals stay ignored across exec, and Kill's SIGTERM would then have no effect.
    posix_spawnattr_setsigdefault(&attributes, &quitSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&m_pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0)
        m_pid = -1;
    else
        NoteRunning(m_pid);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, ReadLine would never see the end of the output.
    close(pipeFds[1]);
    m_out = pipeFds[0];
}

ChildProcess::~ChildProcess()
{
    Kill();
    if (m_out >= 0)
        close(m_out);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout)
{
    // One deadline covers all reads of a call. After "first\nrai" the call returns "first" and
    // "rai" stays buffered; a last piece without a newline is never returned.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto newline = m_buffer.find('\n');
        if (newline != std::string::npos) {
            auto line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_out < 0)
            return std::nullopt;
        pollfd fd{m_out, POLLIN, 0};
        if (poll(&fd, 1, int(left.count())) <= 0)
            return std::nullopt;
        char chunk[512];
        const auto n = read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(chunk, std::size_t(n));
    }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    if (m_exit || m_pid <= 0)
        return m_exit;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        // Checked before the deadline, so a zero time-out still notices a child that has ended.
        const auto done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            NoteEnded(m_pid);
            // Death by SIGTERM (15) gives 143, as in a shell; m_nEndingSignal tells it from a
            // plain exit(143).
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            m_nEndingSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return m_exit;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::Kill()
{
    // Once reaped, the pid may belong to another process, so it is not signalled again.
    if (m_pid <= 0 || m_exit)
        return;
    kill(m_pid, SIGTERM);
    if (!Wait(std::chrono::seconds(5))) {
        kill(m_pid, SIGKILL);
        Wait(std::chrono::seconds(5));
    }
}

}  // namespace orvel::test
