#include "platform/data/socket_watch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/base/coroutine.hpp"

namespace platform {

namespace asio = boost::asio;

namespace {

// Held to register a watch, to drop its registration, and by a loop that ends.
std::mutex GLock;
std::atomic<uint64_t> GRegistrations{0};
std::atomic<size_t> GDuplicates{0};

// A loop's watches: it drops their registrations when it ends, before its reactor goes (a
// service made after the reactor is shut down before it).
class TWatchService final : public asio::execution_context::service {
public:
    using key_type = TWatchService;        // NOLINT(readability-identifier-naming): Asio's name
    static asio::execution_context::id id; // NOLINT(readability-identifier-naming): Asio's name
    explicit TWatchService(asio::execution_context& AContext) : service(AContext) {}
    std::set<TSocketWatch::TState*> Watches; // under GLock

private:
    void shutdown() override;
};

asio::execution_context::id TWatchService::id;

} // namespace

struct TSocketWatch::TState {
    // The loop it is registered with: changed under GLock, read without it by the waiting
    // coroutine (a loop its coroutine runs on cannot end meanwhile).
    std::atomic<asio::io_context*> Context{nullptr};
    TWatchService* Service = nullptr; // under GLock
    std::atomic<int> Handle{-1};      // the link's descriptor, as Context
    // The duplicate, registered: the socket is typed as TCP only for Asio (the link may be a
    // local socket); reads and waits do not depend on it.
    std::optional<asio::ip::tcp::socket> Socket;
    std::optional<asio::steady_timer> Timer;
    char Peek[512];

    // The wait in progress: its number, and how it ended. Handlers of earlier waits (a timer
    // cancelled, a look that lost to the timer) find another number and leave it alone.
    std::atomic<uint64_t> Wait{0};
    std::atomic<bool> Done{false};
    int Result = 0;
    int Error = 0;
    std::shared_ptr<TCoroutine> Coroutine;

    void Finish(uint64_t AWait, int AResult, int AError)
    {
        if (Wait.load() != AWait || Done.exchange(true))
            return;
        Result = AResult;
        Error = AError;
        Coroutine->Resume();
    }

    // Under GLock.
    void Drop() noexcept
    {
        if (Service)
            Service->Watches.erase(this);
        Service = nullptr;
        Context.store(nullptr);
        Timer.reset();
        if (Socket) {
            boost::system::error_code ignored;
            Socket->close(ignored); // the duplicate only
            Socket.reset();
            GDuplicates.fetch_sub(1);
        }
        Handle.store(-1);
    }

    // Registers AHandle with AContext; false when that cannot be done (the wait then polls).
    bool Register(asio::io_context& AContext, int AHandle) noexcept
    {
        std::lock_guard guard(GLock);
        Drop();
        const int own = ::fcntl(AHandle, F_DUPFD_CLOEXEC, 0);
        if (own < 0)
            return false;
        boost::system::error_code error;
        try {
            Socket.emplace(AContext);
            Socket->assign(asio::ip::tcp::v4(), own, error);
        } catch (...) {
            error = asio::error::no_memory;
        }
        if (error) {
            Socket.reset();
            ::close(own);
            return false;
        }
        GDuplicates.fetch_add(1);
        try {
            Timer.emplace(AContext);
            Service = &asio::use_service<TWatchService>(AContext); // made after the reactor
            Service->Watches.insert(this);
        } catch (...) {
            Drop();
            return false;
        }
        Handle.store(AHandle);
        Context.store(&AContext);
        GRegistrations.fetch_add(1);
        return true;
    }
};

void TWatchService::shutdown()
{
    std::lock_guard guard(GLock);
    for (TSocketWatch::TState* watch : Watches) {
        watch->Service = nullptr; // the set is cleared below
        watch->Drop();
    }
    Watches.clear();
}

TSocketWatch::~TSocketWatch()
{
    Forget();
}

void TSocketWatch::Forget() noexcept
{
    if (!FState)
        return;
    std::lock_guard guard(GLock);
    FState->Drop();
}

uint64_t TSocketWatch::Registrations() noexcept
{
    return GRegistrations.load();
}

size_t TSocketWatch::Duplicates() noexcept
{
    return GDuplicates.load();
}

int TSocketWatch::Await(int AHandle, bool ARead, int ATimeoutMs)
{
    TCoroutine* co = TCoroutine::Current();
    if (!co)
        return AwaitHandle(AHandle, ARead, ATimeoutMs); // it polls
    asio::io_context& context = co->Host().Context();
    if (!FState) {
        try {
            FState = std::make_shared<TState>();
        } catch (...) {
            return AwaitHandle(AHandle, ARead, ATimeoutMs);
        }
    }
    TState& s = *FState;
    if ((s.Context.load() != &context || s.Handle.load() != AHandle) && !s.Register(context, AHandle))
        return AwaitHandle(AHandle, ARead, ATimeoutMs);
    if (!co->TryPause())
        return AwaitHandle(AHandle, ARead, ATimeoutMs); // its loop went to another thread: it polls

    const uint64_t wait = s.Wait.fetch_add(1) + 1;
    s.Done.store(false);
    s.Coroutine = co->shared_from_this();
    // Any answer of the socket (data, its end, an error) is readiness: the client library's own
    // read or write then finds out which.
    auto ready = [state = FState, wait](const boost::system::error_code& AError, size_t = 0) {
        if (AError != asio::error::operation_aborted)
            state->Finish(wait, 1, 0);
    };
    if (ARead)
        s.Socket->async_receive(asio::buffer(s.Peek), asio::socket_base::message_peek | MSG_DONTWAIT, ready);
    else
        s.Socket->async_wait(asio::socket_base::wait_write, ready);
    if (ATimeoutMs >= 0) {
        s.Timer->expires_after(std::chrono::milliseconds(ATimeoutMs));
        s.Timer->async_wait([state = FState, wait](const boost::system::error_code& AError) {
            if (!AError)
                state->Finish(wait, 0, ETIMEDOUT);
        });
    }
    co->Suspend();
    if (ATimeoutMs >= 0)
        s.Timer->cancel();
    if (s.Result == 0)
        s.Socket->cancel(); // the look still pending
    s.Coroutine.reset();
    if (s.Result <= 0)
        errno = s.Error;
    return s.Result;
}

} // namespace platform
