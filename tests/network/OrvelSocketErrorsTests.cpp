/*
 * Tests the translations around the sockets: platform errors to an ErrorCode with its text, codes
 * and states to their names, addresses to numbers and back. The error tests run over tables that
 * pair an input with the expected code and, where it is not simply the platform's message, the
 * text. The last tests follow one unopened socket through the life of its event sink: who may set
 * it, when it counts as gone, and how its answer or its absence decides the level at which a
 * failure is logged.
 */
#include <cstring>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>

#include "command/network/OrvelAsioHelpers.h"
#include "command/network/OrvelSocketFactory.h"
#include "tests/network/NetworkTestKit.h"
#include "tests/support/LogCapture.h"

using namespace orvel::test;
namespace error = boost::asio::error;
using boost::system::error_code;

namespace {

TEST(ToErrorCode, MapsPlatformErrorsByMeaningWithTheirMessage)
{
    // The codes come from the system, netdb and addrinfo categories of Boost, whose numbers
    // overlap, so the category counts as much as the value. Two system errors share
    // eNoDescriptors: no_descriptors is the limit of the process, ENFILE that of the whole system.
    const std::pair<error_code, ErrorCode> cases[] = {
        {error::access_denied, ErrorCode::eAccessDenied},
        {error::address_in_use, ErrorCode::eAddressInUse},
        {error::already_started, ErrorCode::eAlreadyStarted},
        {error::broken_pipe, ErrorCode::eBrokenPipe},
        {error::connection_aborted, ErrorCode::eConnectionAborted},
        {error::connection_refused, ErrorCode::eConnectionRefused},
        {error::connection_reset, ErrorCode::eConnectionReset},
        {error::host_unreachable, ErrorCode::eHostUnreachable},
        {error::message_size, ErrorCode::eMessageSize},
        {error::network_unreachable, ErrorCode::eNetworkUnreachable},
        {error::no_descriptors, ErrorCode::eNoDescriptors},
        {error_code(ENFILE, boost::system::system_category()), ErrorCode::eNoDescriptors},
        {error::no_permission, ErrorCode::eNoPermission},
        {error::not_connected, ErrorCode::eNotConnected},
        {error::operation_aborted, ErrorCode::eOperationAborted},
        {error::shut_down, ErrorCode::eShutDown},
        {error::timed_out, ErrorCode::eTimedOut},
        {error::would_block, ErrorCode::eWouldBlock},  // also EAGAIN on Linux
        {error::host_not_found, ErrorCode::eHostNotFound},
        {error::host_not_found_try_again, ErrorCode::eHostNotFoundTryAgain},
        {error::no_data, ErrorCode::eNoData},
        {error::no_recovery, ErrorCode::eNoRecovery},
        {error::service_not_found, ErrorCode::eServiceNotFound},
        {error::socket_type_not_supported, ErrorCode::eSocketTypeNotSupported},
    };
    for (const auto& [platformError, expected] : cases) {
        std::string text;
        EXPECT_EQ(ToErrorCode(platformError, text), expected) << platformError.message();
        // Compared with the platform's own message, so the test does not depend on how the system
        // words it.
        EXPECT_EQ(text, platformError.message());
    }
}

TEST(ToErrorCode, TextsOfTheLibraryOwnAndUnknownErrors)
{
    struct Case {
        error_code error;
        ErrorCode code;
        std::string text;
    };
    // ENOTDIR is 20 on Linux and has no ErrorCode of its own here.
    const error_code unlisted(ENOTDIR, boost::system::system_category());
    // Value 0 is success in the misc category too. The three unknown errors differ in their text:
    // misc value 7 gives only the number, the unlisted system error its message and the number,
    // and the generic category nothing, although ECONNRESET in the system category is known as
    // eConnectionReset.
    const Case cases[] = {
        {error_code(), ErrorCode::eSuccess, ""},
        {error_code(0, error::get_misc_category()), ErrorCode::eSuccess, ""},
        {error::already_open, ErrorCode::eAlreadyOpen, "Already open"},
        {error::eof, ErrorCode::eEOF, "End of file"},
        {error::not_found, ErrorCode::eNotFound, "Element not found"},
        {error::fd_set_failure, ErrorCode::eFDSetFailure, "The descriptor does not fit into the select call's fd_set"},
        {error_code(7, error::get_misc_category()), ErrorCode::eUnknown, " - error code 7"},
        {unlisted, ErrorCode::eUnknown, unlisted.message() + " - error code 20"},
        {error_code(ECONNRESET, boost::system::generic_category()), ErrorCode::eUnknown, ""},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(ToErrorCode(c.error, text), c.code) << c.error.category().name() << " " << c.error.value();
        EXPECT_EQ(text, c.text);
    }
}

TEST(SocketTexts, NamesOfCodesAndStates)
{
    EXPECT_EQ(ErrorCodeToString(ErrorCode::eUnknown), "ErrorCode::eUnknown");
    EXPECT_EQ(ErrorCodeToString(ErrorCode::eSuccess), "ErrorCode::eSuccess");
    EXPECT_EQ(ErrorCodeToString(ErrorCode::eConnectionReset), "ErrorCode::eConnectionReset");
    EXPECT_EQ(ErrorCodeToString(ErrorCode::eLocalConnectionAborted), "ErrorCode::eLocalConnectionAborted");
    // Values outside the enumeration get a fallback without the e, which keeps them apart from the
    // real enumerator eUnknown above.
    EXPECT_EQ(ErrorCodeToString(static_cast<ErrorCode>(46)), "ErrorCode::Unknown");
    EXPECT_EQ(ErrorCodeToString(static_cast<ErrorCode>(-2)), "ErrorCode::Unknown");
    // The index is the value of the state; 5 is the first value past the last state and gets the
    // fallback.
    const char* states[] = {"eOpen", "eConnecting", "eConnected", "eClosing", "eClosed", "Unknown"};
    for (int value = 0; value <= 5; ++value)
        EXPECT_EQ(SocketStateToString(static_cast<SocketState>(value)), states[value]);
    EXPECT_EQ(SocketStateToString(static_cast<SocketState>(-1)), "Unknown");
}

TEST(AddressHelpers, AddressesKeepTheOrderOfTheDottedForm)
{
    orvel::test::LogCapture log;
    const std::uint32_t address = orvel::GetIPAddress(boost::asio::ip::make_address("192.168.1.20"));
    // The bytes are read as they lie in memory: 192 comes first whatever the machine. On a
    // little-endian one the number itself is therefore 0x1401A8C0, so such addresses must not be
    // compared by size or shifted as if 192 were the high byte.
    std::uint8_t bytes[4];
    std::memcpy(bytes, &address, 4);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{192, 168, 1, 20}));
    EXPECT_EQ(address, Ip(192, 168, 1, 20));
    EXPECT_EQ(orvel::ToAddressV4(address).to_string(), "192.168.1.20");
    EXPECT_EQ(orvel::EndpointToString(boost::asio::ip::make_address("10.0.0.7"), 5000), "10.0.0.7:5000");

    // An IPv6 address yields 0 and a line at level 2, not an exception.
    EXPECT_EQ(orvel::GetIPAddress(boost::asio::ip::make_address("::1")), 0u);
    EXPECT_TRUE(log.Contains(2, "orvel::GetIPAddress - can't handle v6 socket type."));
}

class SocketEventsTest : public LoggedTest {
protected:
    // Never opened, which is why the expected log lines give its state as eClosed.
    std::shared_ptr<COrvelBaseSocket> socket = CreateSocket(SocketType::eTCP);
};

TEST_F(SocketEventsTest, ALiveSinkIsNotReplacedAndAGoneOneIs)
{
    auto first = std::make_shared<RecordingSink>();
    auto second = std::make_shared<RecordingSink>();
    // ResetEvents answers whether it took away a live sink: false here with none set, false again
    // once the first sink has died, true for the second.
    EXPECT_FALSE(socket->ResetEvents());
    EXPECT_TRUE(socket->SetEvents(first));
    EXPECT_FALSE(socket->SetEvents(second));
    EXPECT_EQ(socket->GetEvents(), first);
    // This drops the last owning reference. The socket does not keep its sink alive, so the place
    // becomes free for another without a reset.
    first.reset();
    EXPECT_FALSE(socket->GetEvents());
    EXPECT_FALSE(socket->ResetEvents());
    EXPECT_TRUE(socket->SetEvents(second));
    EXPECT_TRUE(socket->ResetEvents());
    EXPECT_FALSE(socket->GetEvents());
}

TEST_F(SocketEventsTest, AFailureIsLoggedAtTheLevelTheSinkChoosesOrAsAnErrorWithoutOneUnlessItsOwnerLetTheSocketGo)
{
    const std::string tail = "NetworkErrorCategory::eSend and ErrorCode::eConnectionReset [reset].";
    auto sink = std::make_shared<RecordingSink>();
    socket->SetEvents(sink);
    socket->HandleNetworkError(NetworkErrorCategory::eSend, "TCP socket", ErrorCode::eConnectionReset, "reset");
    EXPECT_LOGGED(1, "COrvelBaseSocket::HandleNetworkError on TCP socket socket state [eClosed] for " + tail);
    // The sink's answer picks the level: the same failure went out at level 1 before and goes out
    // at level 3 now.
    sink->handled = false;
    socket->HandleNetworkError(NetworkErrorCategory::eSend, "TCP socket", ErrorCode::eConnectionReset, "reset");
    EXPECT_LOGGED(3, "COrvelBaseSocket::HandleNetworkError on TCP socket socket state [eClosed] for " + tail);
    EXPECT_EQ(sink->Errors().size(), 2u);

    const std::string noHandler =
        "COrvelBaseSocket::HandleNetworkError on TCP socket socket state [eClosed] get invalid events handler for " +
        tail;
    // A sink its owner took away as it let the socket go: what the close
    // still brings is routine.
    ASSERT_TRUE(socket->ResetEvents());
    socket->HandleNetworkError(NetworkErrorCategory::eSend, "TCP socket", ErrorCode::eConnectionReset, "reset");
    EXPECT_LOGGED(1, noHandler);
    // Has to stand before the next part, which logs this very text at level 3.
    EXPECT_FALSE(m_log.Contains(3, noHandler));

    // A sink that is gone while still set is a fault.
    ASSERT_TRUE(socket->SetEvents(sink));
    // GetEvents would return null here just as after ResetEvents. The socket must therefore tell a
    // sink taken away from one that died while set, or both would be logged at the same level.
    sink.reset();
    socket->HandleNetworkError(NetworkErrorCategory::eSend, "TCP socket", ErrorCode::eConnectionReset, "reset");
    EXPECT_LOGGED(3, noHandler);
}

}  // namespace
