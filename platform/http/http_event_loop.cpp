#include "platform/http/http_event_loop.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <system_error>

#include <boost/asio/post.hpp>

#include "platform/http/http_limits.hpp"
#include "platform/http/http_loop_watchdog.hpp"

namespace platform::http {

namespace asio = boost::asio;

void BlockSigPipe()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TEventLoop::TEventLoop(TLoopWatchdog* AWatchdog) : FWatchdog(AWatchdog)
{
    FRegistry.Attach(FContext);
}

TEventLoop::~TEventLoop()
{
    StopThread();
    FRegistry.Detach(); // while the context is still there
}

namespace {

// Set on a thread whose route code blocked while the loop went on elsewhere: it leaves the loop
// once the handler it runs returns.
thread_local bool GLeaveLoop = false;

std::atomic<uint64_t> GThreadsCreated{0};
std::atomic<uint64_t> GHandOffs{0};
std::atomic<int> GThreadsAlive{0};

pid_t ThisThreadId()
{
    thread_local const pid_t KId = ::gettid();
    return KId;
}

// Whether the thread waits in the kernel (a read, a sleep, a lock), as /proc shows its state;
// false while it runs or waits for a core only. Unknown: waiting.
bool ThreadSleeps(pid_t AThread)
{
    const std::string path = "/proc/self/task/" + std::to_string(AThread) + "/stat";
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return true;
    char buffer[512];
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    // "pid (name) S ...": the name may hold anything, the state follows its last ')'.
    const char* close = std::strrchr(buffer, ')');
    if (!close || close[1] != ' ')
        return true;
    return close[2] != 'R';
}

} // namespace

uint64_t TEventLoop::ThreadsCreated()
{
    return GThreadsCreated.load();
}

uint64_t TEventLoop::HandOffs()
{
    return GHandOffs.load();
}

int TEventLoop::ThreadsAlive()
{
    return GThreadsAlive.load();
}

void TEventLoop::StartThread()
{
    FWork.emplace(FContext.get_executor());
    {
        std::lock_guard lock(FRunnersLock);
        FStopping = false;
    }
    TRunner* runner = TakeRunner();
    Tell(*runner, TGo::RunLoop);
}

TEventLoop::TRunner* TEventLoop::TakeRunner()
{
    std::lock_guard lock(FRunnersLock);
    // Threads that ended since (more were parked than kept).
    for (auto it = FRunners.begin(); it != FRunners.end();) {
        if (it->Ended) {
            it->Thread.join();
            it = FRunners.erase(it);
        } else {
            ++it;
        }
    }
    if (!FParked.empty()) {
        TRunner* runner = FParked.back();
        FParked.pop_back();
        return runner;
    }
    TRunner& runner = FRunners.emplace_back();
    try {
        runner.Thread = std::thread([this, &runner] { RunnerMain(runner); });
    } catch (...) {
        FRunners.pop_back();
        throw;
    }
    GThreadsCreated.fetch_add(1);
    return &runner;
}

void TEventLoop::Tell(TRunner& ARunner, TGo AGo)
{
    {
        std::lock_guard lock(FRunnersLock);
        ARunner.Go = AGo;
    }
    FRunnerTold.notify_all();
}

void TEventLoop::RunnerMain(TRunner& ARunner)
{
    BlockSigPipe();
    GThreadsAlive.fetch_add(1);
    std::unique_lock lock(FRunnersLock);
    for (;;) {
        // A parked thread left unused for a while ends.
        if (!FRunnerTold.wait_for(lock, limits::KSpareThreadLinger, [&] { return ARunner.Go != TGo::Wait; })) {
            auto parked = std::find(FParked.begin(), FParked.end(), &ARunner);
            if (parked != FParked.end()) {
                FParked.erase(parked);
                ARunner.Ended = true;
                break;
            }
            continue;
        }
        const TGo go = std::exchange(ARunner.Go, TGo::Wait);
        if (go == TGo::End)
            break;
        if (go == TGo::RunLoop) {
            lock.unlock();
            GLeaveLoop = false;
            // One handler at a time, so that a thread whose route code blocked leaves as soon
            // as that handler returns.
            while (!GLeaveLoop && FContext.run_one() != 0) {
            }
            lock.lock();
        }
        // The loop went to another thread (or stops): parked for the next hand-off, when there
        // is room.
        if (FStopping || FParked.size() >= static_cast<size_t>(limits::KSpareLoopThreads)) {
            ARunner.Ended = true;
            break;
        }
        FParked.push_back(&ARunner);
    }
    GThreadsAlive.fetch_sub(1);
}

void TEventLoop::ReleaseSpareThreads()
{
    std::list<TRunner> spare;
    {
        std::lock_guard lock(FRunnersLock);
        for (TRunner* r : FParked)
            r->Go = TGo::End;
        FParked.clear();
        FRunnerTold.notify_all();
        for (auto it = FRunners.begin(); it != FRunners.end();) {
            auto next = std::next(it);
            if (it->Ended || it->Go == TGo::End)
                spare.splice(spare.end(), FRunners, it);
            it = next;
        }
    }
    for (auto& r : spare)
        r.Thread.join();
}

void TEventLoop::StopThread()
{
    std::list<TRunner> runners;
    {
        std::lock_guard lock(FRunnersLock);
        if (FRunners.empty())
            return;
        FStopping = true;
        for (TRunner* r : FParked)
            r->Go = TGo::End;
        FParked.clear();
        FRunnerTold.notify_all();
        runners.swap(FRunners);
    }
    FWork.reset();
    FContext.stop();
    // A thread still in route code ends once that returns: it finds the loop stopped.
    for (auto& r : runners)
        r.Thread.join();
}

void TEventLoop::Run()
{
    FContext.restart();
    FContext.run();
}

void TEventLoop::RunAndWait(const std::function<void()>& AWork)
{
    std::promise<void> done;
    asio::post(FContext, [&] {
        try {
            AWork();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

uint64_t TEventLoop::BeginRun()
{
    const uint64_t token = (++FRuns << 1) | 1;
    FRunSince.store(TClock::now().time_since_epoch().count(), std::memory_order_relaxed);
    FRunThread.store(ThisThreadId(), std::memory_order_relaxed);
    FRunState.store(token, std::memory_order_seq_cst);
    if (FWatchdog)
        FWatchdog->RunBegun();
    return token;
}

bool TEventLoop::PauseRun(uint64_t AToken)
{
    uint64_t expected = AToken;
    return FRunState.compare_exchange_strong(expected, AToken & ~uint64_t(1), std::memory_order_acq_rel);
}

bool TEventLoop::EndRun(uint64_t AToken)
{
    if (PauseRun(AToken))
        return true;
    GLeaveLoop = true;
    return false;
}

uint64_t TEventLoop::HandOffIfBlocked(TClock::time_point ANow, TClock::duration AAfter)
{
    uint64_t state = FRunState.load(std::memory_order_seq_cst);
    if ((state & 1) == 0)
        return state >> 1;
    const TClock::time_point since{TClock::duration(FRunSince.load(std::memory_order_relaxed))};
    if (ANow - since < AAfter)
        return state >> 1;
    // A thread that runs, or was only preempted (a busy machine), gives the loop back soon by
    // itself: handing over would make threads for nothing. Only one that has run that long
    // without waiting in the kernel is handed off all the same.
    if (ANow - since < limits::KComputingRunHandOffAfter && !ThreadSleeps(FRunThread.load(std::memory_order_relaxed)))
        return state >> 1;
    // The thread for the loop first: when none can be had, the run keeps the loop for now.
    TRunner* runner = nullptr;
    try {
        runner = TakeRunner();
    } catch (const std::system_error&) {
        return state >> 1;
    }
    // The blocked thread keeps its request; the other one runs the loop from here, unless the
    // run ended meanwhile.
    const bool blocked = FRunState.compare_exchange_strong(state, state & ~uint64_t(1), std::memory_order_acq_rel);
    if (blocked)
        GHandOffs.fetch_add(1);
    Tell(*runner, blocked ? TGo::RunLoop : TGo::NotNeeded);
    return state >> 1;
}

} // namespace platform::http
