/*
 * Answers questions about the machine's IPv4 set-up from Linux sources: the route table in /proc,
 * a netlink dump of addresses, and getaddrinfo. GetBestInterface parses the routes, drops those on
 * loopback interfaces, picks one and turns its name into an index. GetAddressTable sends one dump
 * request and collects rows until the kernel marks the end. Callers reach these through
 * GetNetworkInfo, which prefers an installed replacement over the built-in object.
 */
#include "platform/net/OrvelNetworkInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace platform::net {
namespace {

constexpr unsigned kRouteUp = 0x0001;  // RTF_UP

// An interface can appear several times in the list, once for each address; the set folds these
// together. If the list cannot be read the result is empty, and no route is then ruled out as
// loopback.
std::set<std::string> LoopbackInterfaces()
{
    std::set<std::string> names;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return names;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (it->ifa_name && (it->ifa_flags & IFF_LOOPBACK))
            names.insert(it->ifa_name);
    }
    freeifaddrs(list);
    return names;
}

// Closes the descriptor on whichever path GetAddressTable returns by. Copying is deleted because
// two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Reads one RTM_NEWADDR message into `rows`.
void AddAddressRow(const nlmsghdr* header, std::vector<AddressRow>& rows)
{
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
        return;
    const auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
    if (message->ifa_family != AF_INET)
        return;
    // The header field has only 8 bits. An IFA_FLAGS attribute, when present, carries the full
    // 32-bit set and replaces this value below.
    std::uint32_t flags = message->ifa_flags;
    std::uint32_t local = 0, address = 0;
    bool hasLocal = false, hasAddress = false;
    int length = static_cast<int>(IFA_PAYLOAD(header));
    // RTA_NEXT also lowers length by the attribute just passed, and RTA_OK uses what remains to
    // stop before a truncated attribute.
    for (const rtattr* attribute = IFA_RTA(message); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const std::size_t payload = RTA_PAYLOAD(attribute);
        // The size check keeps the copy inside the attribute; shorter payloads are ignored.
        if (attribute->rta_type == IFA_LOCAL && payload >= sizeof local) {
            std::memcpy(&local, RTA_DATA(attribute), sizeof local);
            hasLocal = true;
        } else if (attribute->rta_type == IFA_ADDRESS && payload >= sizeof address) {
            std::memcpy(&address, RTA_DATA(attribute), sizeof address);
            hasAddress = true;
        } else if (attribute->rta_type == IFA_FLAGS && payload >= sizeof flags) {
            std::memcpy(&flags, RTA_DATA(attribute), sizeof flags);
        }
    }
    if (!hasLocal && !hasAddress)
        return;
    // On point-to-point links IFA_ADDRESS is the peer; IFA_LOCAL is ours.
    rows.push_back({message->ifa_index, hasLocal ? local : address, (flags & IFA_F_SECONDARY) == 0});
}

class CSystemNetworkInfo final : public INetworkInfo {
public:
    int GetBestInterface(unsigned& interfaceIndex) override
    {
        std::ifstream file("/proc/net/route");
        if (!file)
            return errno ? errno : ENOENT;
        std::stringstream text;
        text << file.rdbuf();
        const auto routes = ParseDefaultRoutes(text.str());
        const auto loopback = LoopbackInterfaces();
        // The result points into routes, so that vector has to stay alive and unchanged while
        // route is used.
        const DefaultRoute* route = PickDefaultRoute(
            routes, [&](const std::string& name) { return loopback.count(name) != 0; });
        if (!route)
            return ENETUNREACH;
        // Zero is never a valid index; it means the name is unknown, for instance because the
        // interface vanished after the table was read.
        const unsigned index = if_nametoindex(route->interfaceName.c_str());
        if (index == 0)
            return errno ? errno : ENODEV;
        interfaceIndex = index;
        return 0;
    }

    int GetAddressTable(std::vector<AddressRow>& rows) override
    {
        rows.clear();
        FileDescriptor fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
        if (fd.Get() < 0)
            return errno;
        // Bounds each recv to two seconds; on expiry recv fails with EAGAIN, which is returned to
        // the caller.
        timeval timeout{2, 0};
        setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

        struct {
            nlmsghdr header;
            ifaddrmsg message;
        } request{};
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
        request.header.nlmsg_type = RTM_GETADDR;
        // A dump is answered with a series of messages, possibly over several datagrams, closed by
        // NLMSG_DONE.
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = 1;
        request.message.ifa_family = AF_INET;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(fd.Get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                   sizeof kernel) < 0)
            return errno;

        std::vector<char> buffer(32 * 1024);
        // One recv takes one datagram, which may hold many messages. Rows are appended as they
        // arrive, so a failure midway leaves those already read in `rows`.
        for (;;) {
            const ssize_t received = recv(fd.Get(), buffer.data(), buffer.size(), 0);
            if (received < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (received == 0)
                return EIO;
            int length = static_cast<int>(received);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
                 header = NLMSG_NEXT(header, length)) {
                // Takes only answers that carry the sequence number of the request.
                if (header->nlmsg_seq != request.header.nlmsg_seq)
                    continue;
                if (header->nlmsg_type == NLMSG_DONE)
                    return 0;
                if (header->nlmsg_type == NLMSG_ERROR) {
                    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                        return EIO;
                    // The kernel sends errno values negated: -1 becomes 1 (EPERM). Zero would be a
                    // plain acknowledgement, which was not asked for, so it is reported as EIO.
                    const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
                    return error ? error : EIO;
                }
                if (header->nlmsg_type == RTM_NEWADDR)
                    AddAddressRow(header, rows);
            }
        }
    }

    int ResolveIPv4(const std::string& name, std::uint32_t& address) override
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        // Without a socket type the resolver may list the same address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        int code = getaddrinfo(name.c_str(), nullptr, &hints, &result);
        if (code == 0) {
            if (result && result->ai_addr && result->ai_family == AF_INET &&
                result->ai_addrlen >= sizeof(sockaddr_in)) {
                address = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
            } else {
                // A lookup that succeeds without a usable IPv4 result is reported as an unknown
                // name, so 0 always means `address` was set.
                code = EAI_NONAME;
            }
        }
        if (result)
            freeaddrinfo(result);
        return code;
    }
};

CSystemNetworkInfo g_system;
// Not owned: whoever installs a replacement must keep it alive while it is installed or a
// reference from GetNetworkInfo is in use.
std::atomic<INetworkInfo*> g_replacement{nullptr};

}  // namespace

INetworkInfo& GetNetworkInfo()
{
    INetworkInfo* replacement = g_replacement.load();
    return replacement ? *replacement : g_system;
}

INetworkInfo* SetNetworkInfo(INetworkInfo* info)
{
    // Swaps in one atomic step, so the caller can hand the returned pointer back later to restore
    // the earlier state.
    return g_replacement.exchange(info);
}

std::vector<DefaultRoute> ParseDefaultRoutes(const std::string& routeTable)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT,
    // addresses and flags in hexadecimal; the first line names the columns.
    std::vector<DefaultRoute> routes;
    std::istringstream lines(routeTable);
    std::string line;
    bool header = true;
    while (std::getline(lines, line)) {
        if (header) {
            header = false;
            continue;
        }
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        // Needs the first eight columns; shorter lines are skipped and further columns ignored.
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        try {
            if (std::stoul(destination, nullptr, 16) != 0 || std::stoul(mask, nullptr, 16) != 0)
                continue;
            if ((std::stoul(flags, nullptr, 16) & kRouteUp) == 0)
                continue;
            // The metric is decimal, unlike the other columns used. "eth0 00000000 0102A8C0 0003 0
            // 0 100 00000000" passes the tests and gives {"eth0", 100}.
            routes.push_back({name, static_cast<std::uint32_t>(std::stoul(metric, nullptr, 10))});
        } catch (const std::exception&) {
            // A line that is not a route: skipped.
        }
    }
    return routes;
}

}  // namespace platform::net
