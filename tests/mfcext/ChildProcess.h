// A real child process for tests: its output read line by line, its end
// waited for with a time-out, and killed by its pid if the test leaves early.
// It starts with SIGTERM, SIGINT and SIGHUP at their default action, as from
// a terminal, whatever the test runner ignores.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orvel::test {

class ChildProcess {
public:
    // `environment` entries are added to, or replace, this process's own.
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                 int extraOutputFd = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The next line of standard output; nothing at the end or after the time-out.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // The exit code; nothing when it runs on after the time-out.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // The signal it died of, once Wait has seen its end; 0 when it exited.
    int EndingSignal() const { return m_nEndingSignal; }
    void Kill();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
    std::optional<int> m_exit;
    int m_nEndingSignal = 0;
};

}  // namespace orvel::test
