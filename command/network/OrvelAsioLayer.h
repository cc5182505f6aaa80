// The one asynchronous I/O service of the process and its 4 worker threads.
// Every socket, acceptor and timer completion runs on one of these threads.
// It is made, stopped, by the first GetNetworkLayer call and lives until the
// process exits.
//
// Several owners may rely on the process's layer at once (a controller that
// follows another, whose engine a queued completion still holds): they come
// and go through AddUser and ReleaseUser, so that the first one runs it and
// only the last one to go stops it. Nothing else starts it: a layer that ran
// for an owner outside the count would be stopped under that owner by the
// first counted one to go. Start and Stop act at once, whoever relies on the
// layer; only the layer's own tests and owners of a layer of their own call
// them.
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

    // Stopped: handlers posted before the first start wait for it.
    COrvelAsioLayer();
    ~COrvelAsioLayer() override;
    COrvelAsioLayer(const COrvelAsioLayer&) = delete;
    COrvelAsioLayer& operator=(const COrvelAsioLayer&) = delete;

    // Restarts a stopped layer; a running one is left alone. While a worker
    // of the stopped run may still be in the service (in a handler, or woken
    // by the stop and not yet back), the restart waits for it to leave, or it
    // would stay on, unjoinable, as a worker of the new run: the last one to
    // leave restarts the layer. That holds for the calling thread too when it
    // is such a worker: asked from a handler, the restart comes once that
    // handler is back. Until then the restart is pending and nothing
    // runs: IsRunning() is false, GetWorkerThreadCount() is 0, handlers posted
    // meanwhile wait for the restart, and a Stop cancels it. The result is
    // true then too (the restart is under way, not refused); false only when
    // an exception occurred.
    bool Start() override;
    // Stops the service (pending handlers do not run) and joins the worker
    // threads, except the calling one when it is a worker itself: that one is
    // joined by the next Stop made outside the layer's workers, or by the
    // destructor. Run on a worker, it joins no worker that stopped the layer
    // before: that one may be joining the caller. Completions of operations
    // begun meanwhile wait for the next Start.
    bool Stop() override;

    // One more user: the layer runs (is started when stopped, as by Start)
    // until every user is released. False, no user added, when the start
    // failed.
    bool AddUser();
    // One user fewer; the last one stops the layer, as Stop does. False,
    // nothing stopped, when no user is left to release.
    bool ReleaseUser();
    std::size_t GetUserCount();

    boost::asio::io_context& GetIoService() { return *m_spIoService; }
    std::size_t GetWorkerThreadCount();
    bool IsRunning();

private:
    struct WorkGuard;
    using Threads = std::vector<std::shared_ptr<std::thread>>;

    // Stop; the workers that stopped the layer themselves are joined too
    // when `joinLeftWorkers`.
    bool StopAndJoin(bool joinLeftWorkers);
    // With the mutex held: Start's and Stop's work under it. The stop hands
    // back the threads to join once the mutex is released.
    void StartLocked();
    Threads StopLocked(bool joinLeftWorkers);
    static void Join(Threads& threads);
    // With the mutex held, and no worker in the service.
    void Restart();
    // With the mutex held and the work guard made.
    void StartWorkerThreads();
    void WorkerThreadMain(std::uint64_t generation);
    void Serve(std::uint64_t generation);

    std::mutex m_mutex;
    std::unique_ptr<boost::asio::io_context> m_spIoService;
    std::shared_ptr<WorkGuard> m_spWork;
    std::vector<std::shared_ptr<std::thread>> m_vecThreads;
    // Workers that stopped the layer themselves, still to be joined.
    std::vector<std::shared_ptr<std::thread>> m_vecLeftWorkers;
    // Workers of a stopped run not yet back from the service, and whether a
    // Start waits for them.
    std::vector<std::thread::id> m_vecRetiredInService;
    bool m_bRestartPending = false;
    std::size_t m_nUsers = 0;
    // Bumped by Stop: a worker of an earlier generation leaves as soon as it
    // is back from its handler, even when a Start came first.
    std::atomic<std::uint64_t> m_nGeneration{0};
};

// The process's layer; the first call makes it, stopped. It runs while it has
// users, who come and go through AddNetworkLayerUser and ReleaseNetworkLayerUser.
COrvelAsioLayer& GetNetworkLayer();
