/*
 * Builds sockets and listeners on the io service of the process's one network layer and passes the
 * counting of users on to that layer. An exception in these functions ends as an empty pointer or
 * as false, so callers test the result.
 */
#include "command/network/OrvelSocketFactory.h"

#include "command/network/OrvelAsioLayer.h"
#include "command/network/OrvelAsioTCPListener.h"
#include "command/network/OrvelAsioTCPSocket.h"
#include "command/network/OrvelAsioUDPSocket.h"
#include "platform/log/OrvelLogger.h"

std::shared_ptr<COrvelBaseSocket> CreateSocket(SocketType type)
{
    try {
        switch (type) {
        case SocketType::eTCP: return std::make_shared<COrvelAsioTCPSocket>(GetNetworkLayer().GetIoService());
        case SocketType::eUDP: return std::make_shared<COrvelAsioUDPSocket>(GetNetworkLayer().GetIoService());
        }
        // Reached only by a number cast to SocketType from outside the enumeration.
        return {};
    }
    ORVEL_CATCH_ALL({})
}

std::shared_ptr<COrvelBaseListener> CreateListener()
{
    try {
        return std::make_shared<COrvelAsioTCPListener>(GetNetworkLayer().GetIoService());
    }
    ORVEL_CATCH_ALL({})
}

bool AddNetworkLayerUser()
{
    try {
        return GetNetworkLayer().AddUser();
    }
    ORVEL_CATCH_ALL(false)
}

bool ReleaseNetworkLayerUser()
{
    try {
        return GetNetworkLayer().ReleaseUser();
    }
    ORVEL_CATCH_ALL(false)
}
