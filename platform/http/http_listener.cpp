/*
 * Opens listening sockets for the bindings and runs one accept loop per socket on the first event
 * loop's thread. Accepted sockets go round-robin over all loops through FNextLoop, and each loop
 * gets one post that starts all of its newcomers. FAcceptors is changed by Open and Close on the
 * caller's thread and is read by accept handlers on the first loop. Close hands its work to that
 * loop and waits, so the two never race. When open connections reach FShared.MaxOpen, Admit evicts
 * an idle or overdue connection, or else answers 503.
 */
#include "platform/http/http_listener.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>

#include "platform/base/exception.hpp"
#include "platform/http/http_connection.hpp"
#include "platform/http/http_event_loop.hpp"
#include "platform/http/http_server.hpp"

namespace platform {

bool IPv6Available()
{
    // Probes for IPv6 by binding a v6-only socket to any address with port 0 (the kernel picks a
    // free port), so the test matches how v6 acceptors are later opened.
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    addr.sin6_port = 0;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

} // namespace platform

namespace platform::http {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

std::string AddressText(const asio::ip::address& AAddress)
{
    if (AAddress.is_v6() && AAddress.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, AAddress.to_v6()).to_string();
    return AAddress.to_string();
}

bool OutOfResources(const error_code& AError)
{
    // Errors that mean the process or system has run out of descriptors or memory (ENFILE is the
    // system-wide table). They make the accept loop back off instead of spinning.
    return AError == asio::error::no_descriptors || AError == asio::error::no_buffer_space ||
           AError == asio::error::no_memory || AError.value() == ENFILE;
}

} // namespace

struct TListener::TAcceptor {
    explicit TAcceptor(asio::io_context& AContext) : Acceptor(AContext), Retry(AContext) {}
    tcp::acceptor Acceptor;
    asio::steady_timer Retry; // after running out of descriptors
    // Filled by each accept. The async accept and the batch's synchronous accepts reuse it one
    // after another.
    tcp::endpoint Peer;
    std::string IP;
    // The binding's port as given, so 0 stays 0 here even after the kernel picks a port.
    int Port = 0;
    // Accept loop's thread only.
    bool Accepting = false;
    // Set on the first loop by Close. Every handler checks it before touching the listener.
    bool Closed = false;
};

TListener::TListener(TServerShared& AShared, std::vector<std::unique_ptr<TEventLoop>>& ALoops)
    : FShared(AShared), FLoops(ALoops)
{
}

TListener::~TListener() = default; // closed by the server first

bool TListener::Covers(const TSocketHandles& ABindings) const
{
    for (const TSocketHandle& b : ABindings)
        if (std::none_of(FAcceptors.begin(), FAcceptors.end(), [&](const auto& AAcceptor) {
                // An empty binding list counts as covered. Ports are compared as given, not as
                // bound.
                return !AAcceptor->Closed && AAcceptor->IP == b.IP && AAcceptor->Port == b.Port;
            }))
            return false;
    return true;
}

void TListener::Open(TSocketHandles& ABindings, int AListenQueue, bool ASkipUnavailableIPv6)
{
    // Remembers where this call starts, so a failure removes only acceptors opened by this call
    // and keeps earlier ones running.
    const size_t before = FAcceptors.size();
    try {
        for (TSocketHandle& b : ABindings) {
            bool open = std::any_of(FAcceptors.begin(), FAcceptors.end(), [&](const auto& AAcceptor) {
                return AAcceptor->IP == b.IP && AAcceptor->Port == b.Port;
            });
            if (open)
                continue;
            error_code ec;
            auto address = asio::ip::make_address(b.IP, ec);
            if (ec)
                throw Exception("Invalid listening address \"" + b.IP + "\"");
            if (b.Port < 0 || b.Port > 65535)
                throw Exception("Invalid port number " + std::to_string(b.Port));
            std::string where = (address.is_v6() ? "[" + b.IP + "]" : b.IP) + ":" + std::to_string(b.Port);
            tcp::endpoint endpoint(address, static_cast<unsigned short>(b.Port));
            auto acceptor = std::make_shared<TAcceptor>(FLoops.front()->Context());
            tcp::acceptor& a = acceptor->Acceptor;
            a.open(endpoint.protocol(), ec);
            // The default "::" binding is dropped without error where IPv6 cannot be opened.
            if (ec && address.is_v6() && ASkipUnavailableIPv6)
                continue;
            if (ec)
                throw Exception("Could not open a socket for " + where + ": " + ec.message());
            if (address.is_v6())
                a.set_option(asio::ip::v6_only(true), ec);
            a.set_option(tcp::acceptor::reuse_address(true), ec);
            a.bind(endpoint, ec);
            if (ec && address.is_v6() && ASkipUnavailableIPv6 &&
                (ec.value() == EADDRNOTAVAIL || ec.value() == EAFNOSUPPORT))
                continue;
            if (ec)
                throw Exception("Could not bind socket to " + where + ": " + ec.message());
            // A queue length of zero or less means SOMAXCONN.
            a.listen(AListenQueue > 0 ? AListenQueue : SOMAXCONN, ec);
            if (ec)
                throw Exception("Could not listen on " + where + ": " + ec.message());
            // Non-blocking, so the batch's synchronous accept returns would_block instead of
            // waiting for the next client.
            a.non_blocking(true, ec);
            // Records the real port, which differs from b.Port when port 0 asked the kernel to
            // choose one.
            b.FBoundPort = a.local_endpoint(ec).port();
            acceptor->IP = b.IP;
            acceptor->Port = b.Port;
            FAcceptors.push_back(std::move(acceptor));
        }
    } catch (...) {
        // Not accepting yet: closed right here.
        while (FAcceptors.size() > before)
            FAcceptors.pop_back();
        // The acceptors popped above were owned only by FAcceptors, so their sockets are already
        // closed by the time the error goes up.
        throw;
    }
}

void TListener::Start()
{
    // Runs on the first loop, the only thread that reads or writes Accepting. Accepting stops a
    // second accept chain on an acceptor that is already running, for example when StartListening
    // calls Start again.
    asio::post(FLoops.front()->Context(), [this] {
        for (auto& a : FAcceptors) {
            if (!a->Accepting && !a->Closed) {
                a->Accepting = true;
                Accept(a);
            }
        }
    });
}

void TListener::Close()
{
    if (FAcceptors.empty())
        return;
    TEventLoop& loop = *FLoops.front();
    // Closing on the accept loop's own thread means any handler runs either fully before this or
    // sees Closed afterwards. Cancelling and closing ends the pending accept or retry wait.
    loop.RunAndWait([this] {
        for (auto& a : FAcceptors) {
            a->Closed = true;
            error_code ec;
            a->Retry.cancel();
            a->Acceptor.close(ec);
        }
    });
    FAcceptors.clear(); // handlers still queued hold their acceptor and see it closed
}

void TListener::Accept(const std::shared_ptr<TAcceptor>& AAcceptor)
{
    // Round-robin: with 4 loops and FNextLoop at 5, this accept goes to loop 1, and the next one
    // would go to loop 2.
    TEventLoop& target = *FLoops[FNextLoop++ % FLoops.size()];
    AAcceptor->Acceptor.async_accept(
        target.Context(), AAcceptor->Peer,
        [this, a = AAcceptor, &target](const error_code& AError, tcp::socket ASocket) {
            if (a->Closed)
                return; // the listener may be gone
            // Only the flag is cleared, so a later Start can begin a new chain.
            if (AError == asio::error::operation_aborted) {
                a->Accepting = false;
                return;
            }
            if (OutOfResources(AError)) {
                // Nothing can be accepted for a moment; the listen queue holds the others.
                a->Retry.expires_after(limits::KAcceptRetry);
                a->Retry.async_wait([this, a](const error_code& AWaitError) {
                    if (a->Closed)
                        return;
                    // A cancelled wait ends the chain, just as an aborted accept does.
                    if (AWaitError)
                        a->Accepting = false;
                    else
                        Accept(a);
                });
                return;
            }
            if (!AError) {
                // The listen queue is short (15): take what else waits in it right away, and
                // wake each loop once for all its newcomers.
                std::vector<std::vector<std::shared_ptr<TConnection>>> arrived(FLoops.size());
                Admit(std::move(ASocket), target, a->Peer, arrived);
                // Takes up to KAcceptBatch more waiting sockets without blocking. FNextLoop
                // advances only past a socket that was taken or failed. When the queue is empty,
                // the next async accept goes to the same loop.
                for (int more = 0; more < limits::KAcceptBatch; ++more) {
                    TEventLoop& next = *FLoops[FNextLoop % FLoops.size()];
                    tcp::socket socket(next.Context());
                    error_code ec;
                    a->Acceptor.accept(socket, a->Peer, ec);
                    // Running out of resources here just ends the batch. The async accept below
                    // meets the same error again and backs off.
                    if (ec == asio::error::would_block || ec == asio::error::try_again || OutOfResources(ec))
                        break;
                    ++FNextLoop;
                    if (!ec)
                        Admit(std::move(socket), next, a->Peer, arrived);
                }
                // Connections are started only here, on their own loop, one post per loop.
                for (size_t i = 0; i < arrived.size(); ++i)
                    if (!arrived[i].empty())
                        asio::post(FLoops[i]->Context(), [batch = std::move(arrived[i])] {
                            for (const auto& c : batch)
                                c->Start();
                        });
            }
            // else: the peer gave up before we took it
            Accept(a);
        });
}

void TListener::Admit(tcp::socket ASocket, TEventLoop& ALoop, const tcp::endpoint& APeer,
                      std::vector<std::vector<std::shared_ptr<TConnection>>>& AArrived)
{
    error_code ec;
    // Option errors are ignored; the connection works without them.
    ASocket.set_option(tcp::no_delay(true), ec);
    ASocket.non_blocking(true, ec);
    // The cap is checked against Occupied before the new connection exists. MakeRoom lowers
    // Occupied at once for the connection it evicts.
    if (FShared.Occupied.load() >= FShared.MaxOpen && !MakeRoom()) {
        // Best effort, never waiting.
        static const std::string KBusy =
            "HTTP/1.1 503 Service Unavailable\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 26\r\nConnection: close\r\n\r\n"
            "Too many open connections.";
        // MSG_DONTWAIT keeps the accept loop from ever blocking on a slow client, and MSG_NOSIGNAL
        // avoids SIGPIPE when the peer is already gone. Content-Length must stay equal to the
        // body's 26 bytes.
        [[maybe_unused]] ssize_t n =
            ::send(ASocket.native_handle(), KBusy.data(), KBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ASocket.shutdown(tcp::socket::shutdown_send, ec);
        ASocket.close(ec);
        return;
    }
    // Finds ALoop's index, so the connection joins that loop's batch.
    for (size_t i = 0; i < FLoops.size(); ++i)
        if (FLoops[i].get() == &ALoop)
            AArrived[i].push_back(
                std::make_shared<TConnection>(FShared, ALoop, std::move(ASocket), AddressText(APeer.address())));
}

bool TListener::MakeRoom()
{
    // A connection lingering after its last reply has done its work: it goes first.
    if (FShared.LingeringConnections.load() > 0 && MakeRoomFromBusy(true))
        return true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each loop keeps its idle connections longest idle first: the oldest of their oldest.
        TEventLoop* where = nullptr;
        // LongestIdleSince returns 0 for a loop with nothing idle. Those loops are skipped, and
        // the loop whose oldest idle connection is oldest is chosen.
        TConnection::TClock::rep oldest = std::numeric_limits<TConnection::TClock::rep>::max();
        for (auto& loop : FLoops) {
            const TConnection::TClock::rep since = loop->Registry().LongestIdleSince();
            if (since != 0 && since < oldest) {
                oldest = since;
                where = loop.get();
            }
        }
        // No loop has an idle connection, so the search falls through to busy ones.
        if (!where)
            break;
        TConnection::TClock::rep since = 0;
        std::shared_ptr<TConnection> chosen = where->Registry().ChooseLongestIdle(since);
        if (!chosen)
            continue; // busy again meanwhile
        // Counted as freed now, although the eviction runs later on the connection's own loop.
        FShared.Occupied.fetch_sub(1);
        asio::post(where->Context(), [chosen, since] { chosen->Evict(since); });
        return true;
    }
    return MakeRoomFromBusy(false);
}

bool TListener::MakeRoomFromBusy(bool ALingeringOnly)
{
    using TClock = TConnection::TClock;
    // Only at the cap with none idle, so looking at every connection is rare.
    const TClock::rep oldEnough = (TClock::now() - std::chrono::duration_cast<TClock::duration>(FShared.EvictBusyAfter))
                                      .time_since_epoch()
                                      .count();
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::shared_ptr<TConnection> chosen;
        TEventLoop* where = nullptr;
        auto chosenRank = TConnection::TRoomRank::Keeps;
        TClock::rep chosenSince = 0;
        for (auto& loop : FLoops)
            for (const auto& c : loop->Registry().Connections()) {
                TClock::rep since = 0;
                const TConnection::TRoomRank rank = c->RoomRank(since);
                // A lingering one at once; a request or a reply only once it has had its time.
                if (rank == TConnection::TRoomRank::Keeps || since == 0 || c->EvictionClaimed() ||
                    (rank > TConnection::TRoomRank::Lingering && (ALingeringOnly || since > oldEnough)))
                    continue;
                // Prefers the lowest rank, then the oldest since within that rank.
                if (!chosen || rank < chosenRank || (rank == chosenRank && since < chosenSince)) {
                    chosen = c;
                    where = loop.get();
                    chosenRank = rank;
                    chosenSince = since;
                }
            }
        if (!chosen)
            return false;
        // Claiming fails when another thread claimed the connection after the scan. The scan then
        // repeats, up to three times.
        if (!chosen->ClaimEviction())
            continue; // chosen by another meanwhile
        FShared.Occupied.fetch_sub(1);
        asio::post(where->Context(), [chosen, chosenRank, chosenSince] { chosen->EvictBusy(chosenRank, chosenSince); });
        return true;
    }
    return false;
}

} // namespace platform::http
