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

// A peak measured from when this is made: from the resident size then, the
// peak starting again there; or, when the kernel does not allow that, from
// the peak so far.
class PeakFromNow {
public:
    PeakFromNow() : m_bReset(ResetPeakResidentSize()), m_nStartKb(m_bReset ? StatusKb("VmRSS") : StatusKb("VmHWM")) {}
    long long StartKb() const { return m_nStartKb; }
    long long PeakKb() const { return StatusKb("VmHWM"); }
    const char* Since() const { return m_bReset ? "peak started again before it" : "peak since the start"; }

private:
    bool m_bReset;
    long long m_nStartKb;
};

// What a sanitizer adds to a peak: under the address sanitizer every freed
// block waits in its quarantine (256 MiB unless told otherwise) before its
// pages can be used again; the thread sanitizer keeps shadow pages for every
// heap page the churn of messages touches, several times its size. Either
// raises the peak by up to 256 MiB; a picture of 1 GiB still shows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr long long kSanitizerPeakKb = 256 * 1024;
#else
inline constexpr long long kSanitizerPeakKb = 0;
#endif

}  // namespace orvel::test
