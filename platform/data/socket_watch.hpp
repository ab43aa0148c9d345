#pragma once
// A database link's socket, kept registered with the event loop of the coroutine that waits on it
// from one wait to the next, for as long as the link lives and its waits come from that loop.
// A wait that registered and dropped the socket each time cost the loop three epoll_ctl calls;
// a kept registration costs none (the readiness is seen by a look at the socket, MSG_PEEK).
//
// What is registered is a duplicate of the link's descriptor, the watch's own: the client
// library may close its descriptor by itself when the link breaks, and the number may be taken
// again at once by another socket of the program, which a registration under that number would
// then reach. The duplicate keeps the socket open until Forget.
//
// A loop that ends (the HTTP server stops) drops the registrations made with it; the next wait
// on another loop registers there. A socket the client library may still replace by another one
// (while it connects, trying one address after another) is not for a watch: it is known by its
// number.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class TSocketWatch {
public:
    TSocketWatch() = default;
    ~TSocketWatch();
    TSocketWatch(const TSocketWatch&) = delete;
    TSocketWatch& operator=(const TSocketWatch&) = delete;

    // Waits as AwaitHandle does: until AHandle can be read (ARead) or written, for ATimeoutMs at
    // most (negative: without limit); 1 ready, 0 timed out (errno ETIMEDOUT), -1 failed (errno).
    // On a coroutine it suspends meanwhile, and the socket stays registered with the coroutine's
    // loop afterwards. Used by one coroutine or thread at a time.
    int Await(int AHandle, bool ARead, int ATimeoutMs);
    // Drops the registration and the duplicate; call before the socket is closed, and when it
    // may have been closed (not during a wait).
    void Forget() noexcept;

    // Registrations made so far in the process, and the duplicates open now.
    static uint64_t Registrations() noexcept;
    static size_t Duplicates() noexcept;

    struct TState;

private:
    std::shared_ptr<TState> FState;
};

} // namespace platform
