// The browse tree over libsmbclient. The root lists the workgroups (as
// domains) that the network's browse service knows; a workgroup lists its
// servers. Browse lists exist only in SMB1, so the context speaks NT1 and
// logs on anonymously. One context serves the whole tree; libsmbclient's
// contexts are not safe across threads, so every call takes the tree's mutex.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <libsmbclient.h>

#include "platform/netbrowse/OrvelBrowseTree.h"

namespace platform::netbrowse {

namespace {

// Workgroup and server listings need no credentials: an anonymous logon.
void AnonymousAuth(SMBCCTX*, const char*, const char*, char*, int, char* user, int userLength, char* password,
                   int passwordLength)
{
    if (userLength > 0)
        user[0] = '\0';
    if (passwordLength > 0)
        password[0] = '\0';
}

// The reasons libsmbclient gives when no browse service answers at all.
bool MeansNoNetwork(int error)
{
    return error == ENOENT || error == ENETUNREACH || error == EHOSTUNREACH || error == ECONNREFUSED ||
           error == ETIMEDOUT || error == ENETDOWN;
}

class CSmbBrowseTree final : public IBrowseTree {
public:
    explicit CSmbBrowseTree(SMBCCTX* context) : m_pContext(context) {}
    ~CSmbBrowseTree() override { smbc_free_context(m_pContext, 1); }

    std::uint32_t Open(const Entry* parent, std::unique_ptr<IEnumeration>& enumeration) override
    {
        enumeration.reset();
        const std::string url = parent ? parent->location : std::string("smb://");
        std::vector<Entry> entries;
        std::lock_guard lock(m_mutex);
        SMBCFILE* directory = smbc_getFunctionOpendir(m_pContext)(m_pContext, url.c_str());
        if (!directory) {
            const int error = errno;
            if (!parent && MeansNoNetwork(error))
                return kNoNetwork;
            return error ? static_cast<std::uint32_t>(error) : static_cast<std::uint32_t>(EIO);
        }
        while (const smbc_dirent* item = smbc_getFunctionReaddir(m_pContext)(m_pContext, directory)) {
            const std::string name(item->name, strnlen(item->name, item->namelen ? item->namelen : 255));
            if (name.empty())
                continue;
            switch (item->smbc_type) {
            case SMBC_WORKGROUP: entries.push_back({eDomain, name, "smb://" + name + "/"}); break;
            case SMBC_SERVER: entries.push_back({eServer, "\\\\" + name, "smb://" + name + "/"}); break;
            case SMBC_FILE_SHARE:
            case SMBC_PRINTER_SHARE:
            case SMBC_COMMS_SHARE:
            case SMBC_IPC_SHARE: entries.push_back({eShare, url + name, url + name + "/"}); break;
            default: break;
            }
        }
        smbc_getFunctionClosedir(m_pContext)(m_pContext, directory);
        enumeration = std::make_unique<CEntryBatches>(std::move(entries));
        return kSuccess;
    }

    int ResolveIPv4(const std::string& name, std::vector<std::uint32_t>& addresses) override
    {
        addresses.clear();
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* result = nullptr;
        const int error = getaddrinfo(name.c_str(), nullptr, &hints, &result);
        if (error != 0)
            return error;
        for (const addrinfo* item = result; item; item = item->ai_next)
            if (item->ai_family == AF_INET && item->ai_addr) {
                const auto* address = reinterpret_cast<const sockaddr_in*>(item->ai_addr);
                addresses.push_back(address->sin_addr.s_addr);  // already in network order
            }
        freeaddrinfo(result);
        return 0;
    }

private:
    SMBCCTX* m_pContext;
    std::mutex m_mutex;
};

}  // namespace

std::shared_ptr<IBrowseTree> CreateSmbBrowseTree()
{
    SMBCCTX* context = smbc_new_context();
    if (!context)
        return {};
    smbc_setFunctionAuthDataWithContext(context, AnonymousAuth);
    smbc_setOptionProtocols(context, "NT1", "NT1");
    if (!smbc_init_context(context)) {
        smbc_free_context(context, 0);
        return {};
    }
    try {
        return std::make_shared<CSmbBrowseTree>(context);
    } catch (...) {
        smbc_free_context(context, 1);
        return {};
    }
}

}  // namespace platform::netbrowse
