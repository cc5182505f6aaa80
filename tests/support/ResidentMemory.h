// The process's resident memory as the kernel counts it, for tests that
// bound what a peer can make the process hold.
#pragma once

#include <fstream>
#include <string>

namespace orvel::test {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
inline long long StatusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    return -1;
}

// Starts the peak resident size again from the present one; false when the
// kernel does not allow it.
inline bool ResetPeakResidentSize()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

}  // namespace orvel::test
