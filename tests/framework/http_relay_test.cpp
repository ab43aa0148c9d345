// The framework end to end: routes registered on the core, the server started through TRelay,
// requests sent with curl (or raw sockets) over loopback. The fixture puts the core and the
// provider's class-level state back as the test found them.
#include <gtest/gtest.h>

#include "support/gate.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "framework/relay/core.hpp"
#include "framework/relay/exception.hpp"
#include "framework/relay/exception/interrupted.hpp"
#include "framework/relay/json_body.hpp"
#include "framework/relay/relay.hpp"
#include "framework/relay/request.hpp"
#include "framework/relay/response.hpp"
#include "framework/relay/web_module.hpp"
#include "platform/json/json.hpp"
#include "platform/http/http_server.hpp"
#include "platform/web/web_request_handler.hpp"
#include "support/framework_state.hpp"
#include "support/http.hpp"
#include "support/process_counts.hpp"

using namespace relay;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Path of the picture that SetUp writes for each test; "/file" and "/file-then-fail" serve it, and
// TearDown deletes it.
std::string PictureFile;
// The exact bytes written to PictureFile, kept so that file replies can be compared with them byte
// for byte.
std::string PictureBytes;

// A probe object whose destruction is counted: bodies and contents must be freed exactly once.
std::atomic<int> ProbeFreed{0};

// Creates a unique file with mkstemp, writes a fixed 8-byte header and then 70000 generated bytes,
// closes it and returns the path with ".png" appended. PictureBytes is rebuilt on each call, so it
// always matches the latest file.
std::string WritePicture()
{
    char name[] = "/tmp/mirovandel-pic-XXXXXX";
    int fd = ::mkstemp(name);
    PictureBytes.clear();
    PictureBytes += "\x89PNG\r\n\x1a\n";
    // (i * 31) & 0xFF walks through every byte value, zero included. For example, i = 9 gives 279
    // & 255 = 23, so the body is not plain text.
    for (int i = 0; i < 70000; ++i)
        PictureBytes += static_cast<char>((i * 31) & 0xFF);
    [[maybe_unused]] auto n = ::write(fd, PictureBytes.data(), PictureBytes.size());
    ::close(fd);
    std::string png = std::string(name) + ".png";
    // mkstemp needs its template to end in XXXXXX, so the ".png" suffix is added by renaming after
    // the file is closed. The file test then expects image/png even though SendFile is given an
    // empty second argument.
    std::rename(name, png.c_str());
    return png;
}

// Every route the tests use is registered in SetUp before any Listen, on loopback and a free port.
// TearDown releases blocked handlers and stops the server only if it is running.
class RelayHttp : public testing_support::TRestoresFramework {
protected:
    void SetUp() override
    {
        TRelay::Create();
        // The JsonBody middleware turns application/json bodies into the request's Body object,
        // which "/echo" and "/seen" read. InvalidJsonTable shows which content types and methods
        // it parses.
        TRelay::Use({JsonBody()});
        TRelay::Get("/hello", [](TRelayRequest&, TRelayResponse& res) { res.Send("Hello"); });
        // ":id" is a named segment read through Params. The first test shows it arrives
        // percent-decoded, so "caf%C3%A9" becomes the UTF-8 bytes of "café".
        TRelay::Get("/api/item/:id",
                    [](TRelayRequest& req, TRelayResponse& res) { res.Send("item " + req.Params().Items("id")); });
        // A regex segment; the route answers with PathInfo, which is the whole path and not just
        // the digits ("/api/num/123" gives "digits /api/num/123"). A non-digit tail such as "abc"
        // matches no route and gets 404.
        TRelay::Get("/api/num/(\\d+)",
                    [](TRelayRequest& req, TRelayResponse& res) { res.Send("digits " + req.PathInfo()); });
        TRelay::Get("/json", [](TRelayRequest&, TRelayResponse& res) {
            auto o = std::make_unique<platform::TJSONObject>();
            o->AddPair("Status", "a/b");
            o->AddPair("Status_Desc", "caf\xC3\xA9");
            res.Send(o.release()).Status(201);
        });
        TRelay::Post("/echo", [](TRelayRequest& req, TRelayResponse& res) {
            // The request's own body object as the content: freed once, by the request.
            res.Send(req.Body<platform::TJSONValue>());
        });
        // One handler shared by five methods on "/seen". It answers "object " plus the parsed body
        // re-serialised, or "none" when the middleware left no body object.
        auto seen = [](TRelayRequest& req, TRelayResponse& res) {
            auto* v = req.Body<platform::TJSONValue>();
            res.Send(v ? "object " + v->ToJSON() : std::string("none"));
        };
        TRelay::Post("/seen", seen);
        TRelay::Get("/seen", seen);
        // PUT, PATCH and DELETE are registered directly on the root tree with the three-argument
        // handler form; the next callback is ignored.
        TRelayCore::RootTree().RegisterRoute(platform::mtPut, "/seen",
                                             [seen](TRelayRequest& q, TRelayResponse& s, const TProc&) { seen(q, s); });
        TRelayCore::RootTree().RegisterRoute(platform::mtPatch, "/seen",
                                             [seen](TRelayRequest& q, TRelayResponse& s, const TProc&) { seen(q, s); });
        TRelayCore::RootTree().RegisterRoute(platform::mtDelete, "/seen",
                                             [seen](TRelayRequest& q, TRelayResponse& s, const TProc&) { seen(q, s); });
        // Sets a content type and then throws. The 500 error page keeps that content type, as
        // ErrorPageForAnOrdinaryError expects.
        TRelay::Get("/fail", [](TRelayRequest&, TRelayResponse& res) {
            res.ContentType("text/plain");
            throw platform::Exception("boom <b>&</b>");
        });
        // Throws a relay exception that carries BadRequest.
        // ErrorPageForARelayExceptionWithStatus400 shows the reply is still 500, with the message
        // escaped into the page.
        TRelay::Get("/fail400", [](TRelayRequest&, TRelayResponse&) {
            throw ERelayException::New().Status(TResponseStatus::BadRequest).Error("bad \"input\" <x>");
        });
        TRelay::Get("/file", [](TRelayRequest&, TRelayResponse& res) { res.SendFile(PictureFile, ""); });
        // A file reply followed by a status change and a throw. FileReplyFollowedByAnErrorStands
        // shows the file goes out with 200 and no error page follows it on the connection.
        TRelay::Get("/file-then-fail", [](TRelayRequest&, TRelayResponse& res) {
            res.SendFile(PictureFile, "");
            res.Status(500);
            throw platform::Exception("after the file");
        });
        // Holds its worker on the fixture's gate until the test or TearDown opens it. This is how
        // requests are kept "in work".
        TRelay::Get("/block", [this](TRelayRequest&, TRelayResponse& res) {
            Gate.Wait();
            res.Send("released");
        });
        // Prepares a reply and then interrupts the callback. The prepared 202 and its body are
        // still sent, with no error page.
        TRelay::Get("/quiet", [](TRelayRequest&, TRelayResponse& res) {
            res.Send("prepared").Status(202);
            throw ERelayCallbackInterrupted();
        });
        // Casts the raw request to THTTPAppRequest to read AuthUserName next to the undecoded
        // Authorization header. The test shows the user name stays empty whatever the scheme.
        TRelay::Get("/auth", [](TRelayRequest& req, TRelayResponse& res) {
            auto& raw = static_cast<platform::THTTPAppRequest&>(req.RawWebRequest());
            res.Send("user=" + raw.AuthUserName() + " header=" + req.Headers().Items("authorization"));
        });
        TRelay::Get("/addr",
                    [](TRelayRequest& req, TRelayResponse& res) { res.Send(req.RawWebRequest().RemoteAddr()); });

        PictureFile = WritePicture();
        // A fresh free port per test. The explicit host makes the server bind only loopback IPv4,
        // and ExplicitHostGivesExactlyOneBinding relies on that.
        Port = FreePort();
        TRelay::SetHost("127.0.0.1");
        TRelay::SetPort(Port);
    }
    void TearDown() override
    {
        // Opens the gate before stopping. Otherwise any "/block" handler still waiting would keep
        // a server thread busy while StopListen joins the threads.
        Gate.Open();
        // The guard is needed because StopListen before any start throws "Relay not listen".
        if (TRelay::IsRunning())
            TRelay::StopListen();
        std::remove(PictureFile.c_str());
    }
    std::string Url(const std::string& APath) const { return LoopbackUrl(Port, APath); }

    int Port = 0;
    TGate Gate; // holds "/block" until the test opens it
};

} // namespace

// Plain text routes, a named parameter and a regex route, all answered over a real socket through
// curl.
TEST_F(RelayHttp, RoutesAnswerOverTheWire)
{
    TRelay::Listen();
    EXPECT_TRUE(TRelay::IsRunning());
    auto c = Curl({Url("/hello")});
    EXPECT_EQ(c.Reply.Status, 200);
    EXPECT_EQ(c.Reply.Body, "Hello");
    // A string reply with no content type set gets the framework default.
    EXPECT_EQ(c.Reply.HeaderOr("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(Curl({Url("/api/item/caf%C3%A9")}).Reply.Body, "item caf\xC3\xA9");
    EXPECT_EQ(Curl({Url("/api/num/123")}).Reply.Body, "digits /api/num/123");
}

// The framework's own 404 and 405 replies carry the same default content type. POST to
// "/api/num/abc" is 404, not 405, because no route of any method matches that path.
TEST_F(RelayHttp, FrameworkRepliesCarryTheDefaultContentType)
{
    TRelay::Listen();
    auto c = Curl({Url("/nope/deeper")});
    EXPECT_EQ(c.Reply.Status, 404);
    EXPECT_EQ(c.Reply.Body, "Not Found");
    EXPECT_EQ(c.Reply.HeaderOr("Content-Type"), "text/html; charset=utf-8");
    c = Curl({"-X", "POST", Url("/hello")});
    EXPECT_EQ(c.Reply.Status, 405);
    EXPECT_EQ(c.Reply.Body, "Method Not Allowed");
    EXPECT_EQ(c.Reply.HeaderOr("Content-Type"), "text/html; charset=utf-8");
    c = Curl({"-X", "POST", Url("/api/num/abc")});
    EXPECT_EQ(c.Reply.Status, 404);
}

TEST_F(RelayHttp, JsonAnswerIsCompactAsciiWithItsContentType)
{
    TRelay::Listen();
    auto c = Curl({Url("/json")});
    EXPECT_EQ(c.Reply.Status, 201);
    EXPECT_EQ(c.Reply.HeaderOr("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(c.Reply.Body, "{\"Status\":\"a\\/b\",\"Status_Desc\":\"caf\\u00E9\"}");
}

TEST_F(RelayHttp, BodyObjectAnsweredAsContentIsFreedOnce)
{
    TRelay::Listen();
    // Repeated three times: the body object the route sends back is owned by the request, and each
    // round must still answer with the same JSON.
    for (int i = 0; i < 3; ++i) {
        auto c =
            Curl({"-H", "Content-Type: application/json", "--data-binary", "{\"a\":[1,2,{\"b\":null}]}", Url("/echo")});
        EXPECT_EQ(c.Reply.Status, 200);
        EXPECT_EQ(c.Reply.Body, "{\"a\":[1,2,{\"b\":null}]}");
        EXPECT_EQ(c.Reply.HeaderOr("Content-Type"), "application/json; charset=UTF-8");
    }
}

TEST_F(RelayHttp, InvalidJsonTable)
{
    TRelay::Listen();
    struct TCase {
        std::string Method, ContentType, Body;
        int Status;
        std::string Reply;
    };
    const std::string object = "{\"k\":\"v\"}";
    // Only the exact "application/json" type is parsed, bare or with a single charset parameter
    // whose name may be in any case. Other types, extra parameters, GET and DELETE give "none".
    // Empty, truncated or trailing-garbage bodies give 400, while a top-level array or a trailing
    // newline is accepted.
    std::vector<TCase> cases = {
        {"POST", "application/json", object, 200, "object " + object},
        {"POST", "application/json; charset=utf-8", object, 200, "object " + object},
        {"POST", "application/json;charset=UTF-8", object, 200, "object " + object},
        {"POST", "application/json; Charset=utf-8", object, 200, "object " + object},
        {"POST", "Application/JSON", object, 200, "none"},
        {"POST", "application/json; charset=utf-8; version=2", object, 200, "none"},
        {"POST", "text/json", object, 200, "none"},
        {"POST", "application/problem+json", object, 200, "none"},
        {"POST", "text/plain", object, 200, "none"},
        {"POST", "", object, 200, "none"},
        {"GET", "application/json", object, 200, "none"},
        {"DELETE", "application/json", object, 200, "none"},
        {"POST", "application/json", "", 400, "Invalid JSON"},
        {"POST", "application/json", "{\"open\":1", 400, "Invalid JSON"},
        {"POST", "application/json", "[1,2]", 200, "object [1,2]"},
        {"PUT", "application/json", object + "\n", 200, "object " + object},
        {"PATCH", "application/json", "\"text\" x", 400, "Invalid JSON"},
    };
    for (const auto& t : cases) {
        // --data-binary sends the body bytes unchanged, which keeps the trailing newline of the
        // PUT case.
        std::vector<std::string> args = {"-X", t.Method, "--data-binary", t.Body};
        // curl adds a form content type to --data; an explicit empty header removes it.
        args.push_back("-H");
        args.push_back(t.ContentType.empty() ? "Content-Type:" : "Content-Type: " + t.ContentType);
        args.push_back(Url("/seen"));
        auto c = Curl(args);
        SCOPED_TRACE(t.Method + " [" + t.ContentType + "] " + t.Body);
        EXPECT_EQ(c.Reply.Status, t.Status);
        EXPECT_EQ(c.Reply.Body, t.Reply);
    }
}

namespace {

// Builds one raw HTTP/1.1 POST with a JSON content type and a Content-Length taken from the body's
// byte size. For example, "{}" gives "Content-Length: 2".
std::string JsonPost(const std::string& APath, const std::string& ABody)
{
    return "POST " + APath +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(ABody.size()) +
           "\r\n\r\n" + ABody;
}

// Joins ACount copies of AItem with commas between the open and close text. For example,
// Repeated("[", "0", 3, "]") gives "[0,0,0]".
std::string Repeated(const std::string& AOpen, const std::string& AItem, size_t ACount, const std::string& AClose)
{
    std::string text = AOpen;
    for (size_t i = 0; i < ACount; ++i)
        text += (i ? "," : "") + AItem;
    return text + AClose;
}

// A body with the members the product insert route reads (ean, nome, ncm, cest, um), used as an
// ordinary small request.
const std::string KProduct = R"({"ean":"7891000100103","nome":"Produto","ncm":"04029900","cest":"1700700","um":"UN"})";

} // namespace

// The limit is on the parsed tree, not on text size. "[0,0,…]" with 300000 items is only 600001
// bytes yet is refused 413, while one string of 2 << 20 = 2097152 characters is served.
TEST_F(RelayHttp, JsonBodiesWhoseTreeWouldOutgrowTheirBoundAreRefused413)
{
    TRelay::Listen();
    platform::THTTPWebBrokerBridge& server = TRelay::BridgeServer();
    struct TCase {
        const char* What;
        std::string Body;
        int Status;
    };
    const TCase cases[] = {
        {"many small numbers", Repeated("[", "0", 300000, "]"), 413},
        {"many members", Repeated("{", "\"m\":0", 100000, "}"), 413},
        {"many empty objects", Repeated("[", "{}", 200000, "]"), 413},
        {"one long string", "[\"" + std::string(2 << 20, 's') + "\"]", 200},
        {"a product", KProduct, 200},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Large bodies get a 20-second exchange timeout.
        auto reply = RawExchange(Port, JsonPost("/seen", c.Body), 20s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Status, c.Status);
        if (c.Status == 413) {
            EXPECT_EQ(reply->Body, "Payload Too Large");
        } else {
            EXPECT_EQ(reply->Body.rfind("object ", 0), 0u);
        }
        // Nothing of the body or its tree is held once the request is done.
        EXPECT_TRUE(WaitFor([&] { return platform::JSONTreeMemoryHeld() == 0 && server.BodyMemoryHeld() == 0; }, 5s))
            << platform::JSONTreeMemoryHeld() << " " << server.BodyMemoryHeld();
    }
}

TEST_F(RelayHttp, AJsonBodyIsParsedOnceWhateverTheRouterDoesWithIt)
{
    TRelay::Listen();
    struct TCase {
        const char* Path;
        int Status;
    };
    // No route: walked a second time as "/*"; a route for another method: 405 on the first walk.
    for (const TCase& c : {TCase{"/nowhere/at/all", 404}, TCase{"/hello", 405}, TCase{"/seen", 200}}) {
        SCOPED_TRACE(c.Path);
        // JSONTextsParsed is a process-wide counter, so each case compares it with the value read
        // just before its own request.
        const uint64_t before = platform::JSONTextsParsed();
        auto reply = RawExchange(Port, JsonPost(c.Path, KProduct));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Status, c.Status);
        // Exactly one parse per request, whether the router answers 404 after a second walk, 405,
        // or runs the route.
        EXPECT_EQ(platform::JSONTextsParsed(), before + 1);
    }
}

TEST_F(RelayHttp, WhenTheTreesBudgetIsSpentALargeJsonBodyIsToldToComeBack)
{
    TRelay::Listen();
    // Trees held elsewhere in the process spend the budget to its last quarter megabyte or so.
    std::vector<std::unique_ptr<platform::TJSONValue>> held;
    platform::TJSONParseError error = platform::TJSONParseError::None;
    // (Texts made whole, not by putting a literal in front: g++ 12 at -O3 takes that for an
    // overlapping copy.)
    for (size_t size : {size_t{7} << 20, size_t{1} << 20, size_t{256} << 10}) {
        // Each text is a JSON string literal of size 'h' characters between quotes. For example, 7
        // << 20 gives 7340032 letters plus two quotes.
        std::string text(size + 2, 'h');
        text.front() = text.back() = '"';
        // Parsing stops when ParseJSONBody returns nothing. Going from 7 MiB chunks down to 256
        // KiB chunks fills the budget close to full, and every parsed tree is kept in held.
        while (auto value = platform::ParseJSONBody(text, error))
            held.push_back(std::move(value));
    }
    // The last failure must be Busy, the budget being spent, and not a syntax error.
    ASSERT_EQ(error, platform::TJSONParseError::Busy);
    // 1 MiB of 'l' whose first two and last two bytes are overwritten to form ["ll…ll"]. The
    // length stays 1048576 bytes.
    std::string large(size_t{1} << 20, 'l');
    large.replace(0, 2, "[\"");
    large.replace(large.size() - 2, 2, "\"]");
    auto refused = RawExchange(Port, JsonPost("/seen", large));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Status, 503);
    EXPECT_EQ(refused->Body, "Service Unavailable");
    // The refusal asks the client to retry after 5 seconds.
    EXPECT_EQ(refused->HeaderOr("Retry-After", ""), "5");
    // A product's body takes nothing of the shared budget: it is served all the same.
    auto product = RawExchange(Port, JsonPost("/seen", KProduct));
    ASSERT_TRUE(product);
    EXPECT_EQ(product->Status, 200);
    EXPECT_EQ(product->Body, "object " + KProduct);
    // Releasing the held trees gives the budget back, so the same large body is then served.
    held.clear();
    auto served = RawExchange(Port, JsonPost("/seen", large));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->Status, 200);
}

TEST_F(RelayHttp, ErrorPageForAnOrdinaryError)
{
    TRelay::Listen();
    auto c = Curl({Url("/fail")});
    EXPECT_EQ(c.Reply.Status, 500);
    EXPECT_EQ(c.Reply.HeaderOr("Content-Type"), "text/plain"); // set by the callback before it failed
    EXPECT_NE(c.Reply.Body.find("<title>Error 500: Internal Server Error</title>"), std::string::npos);
    // The exception text is HTML-escaped into the page, and the request path appears in it.
    EXPECT_NE(c.Reply.Body.find("boom &lt;b&gt;&amp;&lt;/b&gt;"), std::string::npos) << c.Reply.Body;
    EXPECT_NE(c.Reply.Body.find("/fail"), std::string::npos);
    // The page names the status only and does not use a generic application-error title.
    EXPECT_EQ(c.Reply.Body.find("Internal Application Error"), std::string::npos);
}

TEST_F(RelayHttp, ErrorPageForARelayExceptionWithStatus400)
{
    TRelay::Listen();
    auto c = Curl({Url("/fail400?x=<y>")});
    // Even though the exception carries BadRequest, the reply is 500 with the default HTML content
    // type.
    EXPECT_EQ(c.Reply.Status, 500);
    EXPECT_EQ(c.Reply.HeaderOr("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(c.Reply.Body.find("Internal Server Error"), std::string::npos);
    EXPECT_NE(c.Reply.Body.find("bad &quot;input&quot; &lt;x&gt;"), std::string::npos) << c.Reply.Body;
    EXPECT_NE(c.Reply.Body.find("/fail400"), std::string::npos);
}

TEST_F(RelayHttp, QuietStopSendsThePreparedReply)
{
    TRelay::Listen();
    auto c = Curl({Url("/quiet")});
    EXPECT_EQ(c.Reply.Status, 202);
    EXPECT_EQ(c.Reply.Body, "prepared");
}

TEST_F(RelayHttp, FileReplyWithItsHeadersAndExactBytes)
{
    TRelay::Listen();
    auto c = Curl({Url("/file")});
    EXPECT_EQ(c.Reply.Status, 200);
    EXPECT_EQ(c.Reply.HeaderOr("Content-Type"), "image/png");
    // Content-Disposition names only the file's base name, the part after the last "/".
    std::string base = PictureFile.substr(PictureFile.rfind('/') + 1);
    EXPECT_EQ(c.Reply.HeaderOr("Content-Disposition"), "inline; filename=\"" + base + "\"");
    EXPECT_EQ(c.Reply.HeaderOr("Content-Length"), std::to_string(PictureBytes.size()));
    EXPECT_TRUE(c.Reply.Body == PictureBytes);
}

TEST_F(RelayHttp, FileReplyFollowedByAnErrorStands)
{
    TRelay::Listen();
    // Both requests are pipelined in one send, so whatever follows the file body on the socket
    // must be the second reply.
    TRawClient raw("127.0.0.1", Port);
    ASSERT_TRUE(raw.Send("GET /file-then-fail HTTP/1.1\r\nHost: x\r\n\r\nGET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto first = raw.ReadReply(10s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Status, 200);
    EXPECT_TRUE(first->Body == PictureBytes);
    // The very next bytes are the second reply: no error page came between.
    auto second = raw.ReadReply(10s);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Status, 200);
    EXPECT_EQ(second->Body, "Hello");
}

TEST_F(RelayHttp, KeepAliveIsOnAndReusesTheConnection)
{
    EXPECT_TRUE(TRelay::KeepAlive());
    TRelay::Listen();
    // curl fetches three URLs in one run and prints num_connects for each: 1 for the first, then 0
    // for each reuse. The 404 reply for "/nope" also leaves the connection open.
    auto c = Curl({"-w", "%{num_connects}\n", "-o", "/dev/null", Url("/hello"), "-o", "/dev/null", Url("/json"), "-o",
                   "/dev/null", Url("/nope")},
                  false);
    EXPECT_EQ(c.Output, "1\n0\n0\n");
}

TEST_F(RelayHttp, DefaultHostServesIPv4AndIPv6)
{
    // Surrounding whitespace is trimmed from the host. A wildcard IPv4 host also gets an IPv6
    // binding when the machine has an IPv6 loopback.
    TRelay::SetHost("  0.0.0.0 \t");
    TRelay::Listen();
    EXPECT_EQ(TRelay::Host(), "0.0.0.0");
    auto& server = TRelay::BridgeServer();
    EXPECT_EQ(server.Bindings()[0].IP, "0.0.0.0");
    EXPECT_EQ(Curl({Url("/addr")}).Reply.Body, "127.0.0.1");
    if (!HaveIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback here";
    EXPECT_EQ(server.Bindings().Count(), 2);
    EXPECT_EQ(Curl({"http://[::1]:" + std::to_string(Port) + "/addr"}).Reply.Body, "::1");
}

TEST_F(RelayHttp, ExplicitHostGivesExactlyOneBinding)
{
    TRelay::Listen();
    auto& server = TRelay::BridgeServer();
    ASSERT_EQ(server.Bindings().Count(), 1);
    EXPECT_EQ(server.Bindings()[0].IP, "127.0.0.1");
    EXPECT_EQ(server.Bindings()[0].Port, Port);
    // The listen backlog defaults to 15, both on the server and as reported by TRelay.
    EXPECT_EQ(server.ListenQueue(), 15);
    EXPECT_EQ(TRelay::ListenQueue(), 15);
}

TEST_F(RelayHttp, EmptyHostAndPortZeroMean0000And9000)
{
    TRelay::SetHost("");
    TRelay::SetPort(-1);
    try {
        TRelay::Listen();
    } catch (const platform::Exception& e) {
        // Port 9000 is fixed, so a machine already using it skips the test instead of failing it.
        GTEST_SKIP() << "port 9000 is taken here: " << e.Message();
    }
    EXPECT_EQ(TRelay::Port(), 9000);
    EXPECT_EQ(TRelay::Host(), "0.0.0.0");
    EXPECT_EQ(TRelay::BridgeServer().DefaultPort(), 9000);
    EXPECT_EQ(Curl({LoopbackUrl(9000, "/hello")}).Reply.Body, "Hello");
}

// The server refuses the 33rd request in work (its reply: the server's own tests); at the
// framework no middleware and no route runs for it, and the routes in work all finish.
TEST_F(RelayHttp, ARequestRefusedWhileThirtyTwoAreInWorkRunsNoRoute)
{
    std::atomic<int> middleware{0};
    std::atomic<int> route{0};
    // Counts every request that reaches the framework's middleware chain.
    TRelay::Use([&](TRelayRequest&, TRelayResponse&, const TProc& ANext) {
        ++middleware;
        ANext();
    });
    TRelay::Get("/counted", [&](TRelayRequest&, TRelayResponse& res) {
        ++route;
        res.Send("counted");
    });
    TRelay::Listen();
    std::vector<std::unique_ptr<TRawClient>> clients;
    // Opens 32 connections, each parked in "/block", which fills the server's work limit.
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<TRawClient>("127.0.0.1", Port));
        ASSERT_TRUE(clients.back()->Send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    // All 32 handlers are inside the route before the 33rd request is sent.
    ASSERT_TRUE(Gate.WaitForWaiting(32));
    EXPECT_EQ(middleware.load(), 32);
    // The 33rd request gets 500 without touching the middleware or the route: middleware stays at
    // 32 and route at 0.
    EXPECT_EQ(Curl({Url("/counted")}).Reply.Status, 500);
    EXPECT_EQ(middleware.load(), 32);
    EXPECT_EQ(route.load(), 0);
    Gate.Open();
    for (auto& client : clients) {
        auto r = client->ReadReply(10s);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Body, "released");
    }
    // Once the blocked routes finish, capacity is free again and the same request reaches its
    // route.
    EXPECT_EQ(Curl({Url("/counted")}).Reply.Body, "counted");
    EXPECT_EQ(route.load(), 1);
}

TEST_F(RelayHttp, StartStopStartOnANewPort)
{
    TRelay::Listen();
    EXPECT_EQ(Curl({Url("/hello")}).Reply.Body, "Hello");
    int second = FreePort();
    // The new port only takes effect at the next Listen. Until then the old port serves and the
    // new one refuses, which curl reports as exit code 7.
    TRelay::SetPort(second); // no effect while listening
    EXPECT_EQ(Curl({Url("/hello")}).Reply.Body, "Hello");
    EXPECT_EQ(Curl({LoopbackUrl(second, "/hello")}).ExitCode, 7);
    TRelay::StopListen();
    EXPECT_FALSE(TRelay::IsRunning());
    EXPECT_EQ(Curl({Url("/hello")}).ExitCode, 7);
    TRelay::Listen();
    EXPECT_TRUE(TRelay::IsRunning());
    EXPECT_EQ(Curl({LoopbackUrl(second, "/hello")}).Reply.Body, "Hello");
    EXPECT_EQ(Curl({Url("/hello")}).ExitCode, 7);
}

TEST_F(RelayHttp, StopListenBeforeAnyStartAndAfterAStop)
{
    // The server object, once made, stays for the rest of the process, so BridgeMissing can only
    // be checked in a fresh process.
    MIROVANDEL_IN_FRESH_PROCESS(); // the server object, once made, stays for the process
    int stops = 0;
    TRelay::SetOnStopListen([&] { ++stops; });
    try {
        TRelay::StopListen();
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Relay not listen");
    }
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(TRelay::BridgeMissing());
    TRelay::Listen();
    TRelay::StopListen();
    EXPECT_EQ(stops, 1);
    // After one start, repeated stops no longer throw, and each one runs the stop callback again.
    EXPECT_NO_THROW(TRelay::StopListen());
    EXPECT_EQ(stops, 2);
    EXPECT_FALSE(TRelay::IsRunning());
}

TEST_F(RelayHttp, CallbacksSeeTheRunningFlag)
{
    std::vector<std::string> seen;
    EXPECT_FALSE(TRelay::IsRunning());
    TRelay::Listen([&] { seen.push_back(std::string("listen ") + (TRelay::IsRunning() ? "on" : "off")); },
                   [&] { seen.push_back(std::string("stop ") + (TRelay::IsRunning() ? "on" : "off")); });
    TRelay::StopListen();
    EXPECT_FALSE(TRelay::IsRunning());
    // Both callbacks see IsRunning true, so the stop callback runs before the running flag is
    // cleared.
    EXPECT_EQ(seen, (std::vector<std::string>{"listen on", "stop on"}));

    // The parameterless Listen keeps them; a static overload with empty ones clears them.
    TRelay::Listen();
    TRelay::StopListen();
    EXPECT_EQ(seen.size(), 4u);
    // Passing empty callbacks replaces the stored ones, so this cycle adds nothing to seen.
    TRelay::Listen(TProc(), TProc());
    TRelay::StopListen();
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(RelayHttp, ListenOverloadsSetPortAndHost)
{
    int other = FreePort();
    TRelay::Listen(other, TProc(), TProc());
    EXPECT_EQ(TRelay::Port(), other);
    EXPECT_EQ(TRelay::Host(), "127.0.0.1");
    EXPECT_EQ(Curl({LoopbackUrl(other, "/hello")}).Reply.Body, "Hello");
    TRelay::StopListen();
    // The host is trimmed and the port set by the previous overload is kept.
    TRelay::Listen(std::string(" 127.0.0.1 "), TProc(), TProc());
    EXPECT_EQ(TRelay::Host(), "127.0.0.1");
    EXPECT_EQ(TRelay::Port(), other);
    TRelay::StopListen();
    TRelay::Listen(Port, "127.0.0.1", TProc(), TProc());
    EXPECT_EQ(Curl({Url("/hello")}).Reply.Body, "Hello");
}

TEST_F(RelayHttp, FailedListenLeavesItStoppedAndReusable)
{
    // A second server holds the same port, so Listen must fail on bind.
    platform::THTTPWebBrokerBridge squatter;
    auto& b = squatter.Bindings().Add();
    b.IP = "127.0.0.1";
    b.Port = Port;
    squatter.SetActive(true);
    bool listened = false;
    TRelay::SetOnListen([&] { listened = true; });
    EXPECT_THROW(TRelay::Listen(), platform::Exception);
    EXPECT_FALSE(TRelay::IsRunning());
    // On a failed start the listen callback is not called and the server object is kept. After the
    // port is freed, the same object starts normally.
    EXPECT_FALSE(listened);
    EXPECT_FALSE(TRelay::BridgeMissing());
    squatter.SetActive(false);
    TRelay::Listen();
    EXPECT_TRUE(listened);
    EXPECT_EQ(Curl({Url("/hello")}).Reply.Body, "Hello");
}

TEST_F(RelayHttp, PortsOutsideTheTcpRangeFailTheStart)
{
    // 70000 is above 65535, the largest TCP port, so Listen throws and the server stays stopped.
    TRelay::SetPort(70000);
    EXPECT_THROW(TRelay::Listen(), platform::Exception);
    EXPECT_FALSE(TRelay::IsRunning());
}

TEST_F(RelayHttp, ListenWhileListeningIsRefusedAndTheServerKeepsServing)
{
    TRelay::Listen();
    // The port is changed before the refused Listen to show the running server keeps its original
    // port.
    TRelay::SetPort(FreePort());
    try {
        TRelay::Listen();
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Relay already listening");
    }
    EXPECT_TRUE(TRelay::IsRunning());
    EXPECT_EQ(Curl({Url("/hello")}).Reply.Body, "Hello");
}

TEST_F(RelayHttp, StopJoinsTheServersThreads)
{
    // One cycle first: helper threads of the runtime (sanitizers) start with the first thread.
    TRelay::Listen();
    EXPECT_EQ(Curl({Url("/hello")}).Reply.Body, "Hello");
    TRelay::StopListen();
    // The idle thread count is taken after one full cycle, so threads the runtime starts once are
    // already counted.
    int idle = ThreadCount();
    TRelay::Listen();
    std::vector<std::unique_ptr<TRawClient>> open;
    // Four connections are kept open after their replies, so server threads stay alive for them
    // until the stop.
    for (int i = 0; i < 4; ++i) {
        open.push_back(std::make_unique<TRawClient>("127.0.0.1", Port));
        ASSERT_TRUE(open.back()->Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
        ASSERT_TRUE(open.back()->ReadReply(5s));
    }
    EXPECT_GT(ThreadCount(), idle);
    TRelay::StopListen();
    // A joined thread can stay listed under /proc for a moment after its join returns.
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == idle; }, 2s)) << ThreadCount() << " for " << idle;
    // Stopping also closes each client's connection from the server side.
    for (auto& c : open)
        EXPECT_TRUE(c->WaitClosed(2s));
}

TEST_F(RelayHttp, AnyAuthorizationSchemeReachesTheRouterUndecoded)
{
    TRelay::Listen();
    auto c = Curl({"-H", "Authorization: Bearer token-1", Url("/auth")});
    EXPECT_EQ(c.Reply.Status, 200);
    EXPECT_EQ(c.Reply.Body, "user= header=Bearer token-1");
    c = Curl({"-u", "ana:secret", Url("/auth")});
    // curl -u sends a Basic header, and it reaches the route exactly as sent. AuthUserName stays
    // empty here as well.
    EXPECT_EQ(c.Reply.Body, "user= header=Basic YW5hOnNlY3JldA==");
    c = Curl({"-H", "Authorization: Weird", Url("/auth")});
    EXPECT_EQ(c.Reply.Body, "user= header=Weird");
}

TEST_F(RelayHttp, TlsOptions)
{
    // The options object, once made, stays for the process, so the defaults are checked in a fresh
    // process.
    MIROVANDEL_IN_FRESH_PROCESS(); // the options, once made, stay for the process
    auto options = TRelay::SSLOptions();
    EXPECT_EQ(TRelay::SSLOptions(), options); // made once
    EXPECT_TRUE(options->Active());
    EXPECT_EQ(options->Method(), platform::sslvTLSv1);
    EXPECT_EQ(options->SSLVersions(), platform::TIdSSLVersions{platform::sslvTLSv1});
    EXPECT_EQ(options->CertFile(), "");
    EXPECT_EQ(options->KeyFile(), "");
    EXPECT_EQ(options->RootCertFile(), "");
    EXPECT_EQ(options->DHParamsFile(), "");
    EXPECT_EQ(options->CipherList(), "");
    EXPECT_FALSE(options->OnGetPassword());
    // The setters chain on the same object and store values as given: " c " keeps its spaces.
    EXPECT_EQ(&options->CertFile(" c ").KeyFile("k").CipherList("HIGH"), options.get());
    EXPECT_EQ(options->CertFile(), " c ");

    // Active options: this build cannot speak TLS, so the start fails and says why.
    try {
        // The options start active, and this build cannot serve TLS, so the start fails with that
        // reason in the message.
        TRelay::Listen();
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_NE(e.Message().find("TLS is not available"), std::string::npos);
    }
    EXPECT_FALSE(TRelay::IsRunning());

    // Inactive options: plain HTTP on every connection.
    options->Active(false);
    TRelay::Listen();
    // With the options inactive the TLS handler is still attached, but QuerySSLPortHandler turns
    // TLS off for the port, so plain HTTP works.
    EXPECT_TRUE(TRelay::BridgeServer().TLSIOHandler());
    EXPECT_EQ(Curl({Url("/hello")}).Reply.Body, "Hello");
    bool useTLS = true;
    TRelay::QuerySSLPortHandler(0, useTLS);
    EXPECT_FALSE(useTLS);
}

TEST_F(RelayHttp, AbstractProviderRefusesBoth)
{
    EXPECT_THROW(TRelayProviderAbstract::Listen(), platform::EAbstractError);
    try {
        TRelayProviderAbstract::StopListen();
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "StopListen not implemented");
    }
}

TEST_F(RelayHttp, EveryRequestRunsTheActionOnce)
{
    // Static, so the captureless factory lambda and the wrapper it installs can both reach the
    // counter without capturing it.
    static std::atomic<int> actions{0};
    WebModuleClass = [] {
        auto module = TRelayWebModule::New();
        // Wraps the module's first action so every call is counted before the original handler
        // runs.
        auto& item = *module->Actions().front();
        auto inner = item.OnAction;
        item.OnAction = [inner](platform::TObject* s, platform::TWebRequest& q, platform::TWebResponse& r, bool& h) {
            ++actions;
            inner(s, q, r, h);
        };
        return module;
    };
    TRelay::Listen();
    int n = 0;
    for (auto [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/"}, {"GET", "/hello"}, {"POST", "/nope"}, {"OPTIONS", "/hello"}, {"DELETE", "/x/y/z"}}) {
        auto c = Curl({"-X", method, Url(path)});
        EXPECT_NE(c.Reply.Status, 0);
        // One action call per request, whether it is answered by a route, 404, 405 or an OPTIONS
        // request.
        EXPECT_EQ(actions.load(), ++n) << method << " " << path;
    }
    // The module singleton exists after Listen and is tied to the same core instance as
    // TRelayCore.
    EXPECT_NE(TRelayWebModule::GetInstance(), nullptr);
    EXPECT_EQ(TRelayWebModule::GetInstance()->Relay(), TRelayCore::GetInstance());
}
