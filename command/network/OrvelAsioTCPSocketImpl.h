// Inside of COrvelAsioTCPSocket, for the network sources only.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "command/network/OrvelAsioTCPSocket.h"

struct COrvelAsioTCPSocket::Impl {
    explicit Impl(boost::asio::io_context& ioService)
        : io(ioService),
          socket(ioService),
          strand(boost::asio::make_strand(ioService)),
          sentStrand(boost::asio::make_strand(ioService)),
          connectTimer(ioService),
          closeTimer(ioService),
          doorTimer(ioService)
    {
    }

    boost::asio::io_context& io;
    boost::asio::ip::tcp::socket socket;
    // Close and the writes that Send starts run here, in the order posted.
    boost::asio::strand<boost::asio::io_context::executor_type> strand;
    // OnDataSent calls, one after the other in the order of the writes; apart
    // from the strand above, so that a sink may block in one without holding
    // up a Close.
    boost::asio::strand<boost::asio::io_context::executor_type> sentStrand;
    boost::asio::steady_timer connectTimer;
    // Bounds how long an orderly close writes what is still queued.
    boost::asio::steady_timer closeTimer;
    // The door's deadlines of an accepted connection (first message, join).
    boost::asio::steady_timer doorTimer;
};

struct COrvelAsioTCPSocket::Timer : boost::asio::steady_timer {
    using boost::asio::steady_timer::steady_timer;
};
