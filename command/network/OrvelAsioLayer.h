// The one asynchronous I/O service of the process and its 4 worker threads.
// Every socket, acceptor and timer completion runs on one of these threads.
// It is made by the first GetNetworkLayer call and lives until the process exits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "command/network/OrvelBaseLayer.h"

namespace boost::asio {
class io_context;
}

class COrvelAsioLayer final : public COrvelBaseLayer {
public:
    static constexpr std::size_t kWorkerThreads = 4;

    COrvelAsioLayer();
    ~COrvelAsioLayer() override;
    COrvelAsioLayer(const COrvelAsioLayer&) = delete;
    COrvelAsioLayer& operator=(const COrvelAsioLayer&) = delete;

    // Restarts a stopped layer; a running one is left alone. True unless an
    // exception occurred.
    bool Start() override;
    // Stops the service (pending handlers do not run) and joins the worker
    // threads, except the calling one when it is a worker itself: that one is
    // joined by the next Stop made elsewhere, or by the destructor. Completions
    // of operations begun meanwhile wait for the next Start.
    bool Stop() override;

    boost::asio::io_context& GetIoService() { return *m_spIoService; }
    std::size_t GetWorkerThreadCount();
    bool IsRunning();

private:
    struct WorkGuard;

    void StartWorkerThreads();
    void WorkerThreadMain(std::uint64_t generation);

    std::mutex m_mutex;
    std::unique_ptr<boost::asio::io_context> m_spIoService;
    std::shared_ptr<WorkGuard> m_spWork;
    std::vector<std::shared_ptr<std::thread>> m_vecThreads;
    // Workers that stopped the layer themselves, still to be joined.
    std::vector<std::shared_ptr<std::thread>> m_vecLeftWorkers;
    // Bumped by Stop: a worker of an earlier generation leaves as soon as it
    // is back from its handler, even when a Start came first.
    std::atomic<std::uint64_t> m_nGeneration{0};
};

// The process's layer; the first call makes it and starts its threads.
COrvelAsioLayer& GetNetworkLayer();
