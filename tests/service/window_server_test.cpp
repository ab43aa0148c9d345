// The window driving the real server: Start/Stop, port edits, Save Config, stop under load,
// closing while requests run.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/base/gcc_restrict.hpp"
#include "running_window.hpp"
#include "service/main/control.hpp"

using namespace service;
using namespace service_test;
using namespace std::chrono_literals;

namespace {

// Holds a listening IPv4 socket on all addresses.
class PortBlocker {
public:
    // Binds and listens on every IPv4 address, so a server starting on the same port fails to
    // bind.
    explicit PortBlocker(int APort)
    {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<uint16_t>(APort));
        // FBound is true only if both bind and listen succeed.
        FBound = ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(FFd, 4) == 0;
    }
    // Closing the socket frees the port for the rest of the test.
    ~PortBlocker() { ::close(FFd); }
    bool Bound() const { return FBound; }

private:
    int FFd = -1;
    bool FBound = false;
};

bool Answers(int APort)
{
    auto r = testing_support::Curl({testing_support::LoopbackUrl(APort, "/api/fotoexiste/1")}, true, 5);
    // Counts as an answer only when the helper reports exit code 0 and HTTP 200.
    return r.ExitCode == 0 && r.Reply.Status == 200;
}

// Clients hammering the picture route until told to stop; counts answered requests.
class PictureClients {
public:
    PictureClients(int APort, int ACount)
    {
        for (int i = 0; i < ACount; ++i)
            FThreads.emplace_back([this, APort, i] {
                // Odd-numbered threads ask for gtin 1 and even ones for gtin 2. Connection: close
                // makes every exchange a fresh connection.
                const std::string request = "GET /api/gtin/" + std::to_string(i % 2 ? 1 : 2) +
                                            " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
                // The 60-second deadline ends the loop even if Join is never called.
                const auto deadline = std::chrono::steady_clock::now() + 60s;
                while (!FStop && std::chrono::steady_clock::now() < deadline) {
                    try {
                        // Only exchanges for which RawExchange returns true are counted. On a
                        // throw, such as a refused connection, the 1 ms sleep keeps the loop from
                        // spinning.
                        if (testing_support::RawExchange(APort, request, 5s))
                            ++FAnswered;
                    } catch (...) {
                        std::this_thread::sleep_for(1ms); // refused while stopped
                    }
                }
            });
    }
    ~PictureClients() { Join(); }
    void Join()
    {
        // Each thread sees the flag at its next loop check, after its current exchange ends or
        // times out.
        FStop = true;
        // Threads that were already joined are skipped, so the explicit Join and the later one in
        // the destructor can both run.
        for (auto& t : FThreads)
            if (t.joinable())
                t.join();
    }
    int Answered() const { return FAnswered; }

private:
    // Atomic because the client threads write these while the test thread reads them.
    std::atomic<bool> FStop{false};
    std::atomic<int> FAnswered{0};
    std::vector<std::thread> FThreads;
};

} // namespace

TEST_F(RunningWindow, EditedPortAppliesAtStartWithoutSaving)
{
    // Kept so the test can show that starting with an edited port leaves the file untouched.
    const std::string before = ReadBytes(FDir.Path() / "config.ini");
    const int other = testing_support::FreePort();
    MIROVANDEL_GCC12_FALSE_RESTRICT_BEGIN
    SetGridValue("Port", " " + std::to_string(other)); // a leading blank is allowed
    MIROVANDEL_GCC12_FALSE_RESTRICT_END
    ClickPower("Stop");
    // The new port answers and the fixture's port no longer does.
    EXPECT_TRUE(Answers(other));
    EXPECT_FALSE(Answers(FPort));
    EXPECT_EQ(ReadBytes(FDir.Path() / "config.ini"), before);
    MIROVANDEL_GCC12_FALSE_RESTRICT_BEGIN
    EXPECT_EQ(FView->Control()->Config().Values("Port"), " " + std::to_string(other));
    MIROVANDEL_GCC12_FALSE_RESTRICT_END
}

TEST_F(RunningWindow, InvalidPortShowsTheMessageAndKeepsStart)
{
    CapturedErrors errors;
    // The empty value and the trailing blank both fail, while a leading blank is accepted.
    const char* bad[] = {"80 80", "", "9000 ", "port"};
    for (const char* value : bad) {
        SCOPED_TRACE(value);
        // Cleared on every pass, so each value must produce exactly one message.
        errors.Clear();
        SetGridValue("Port", value);
        ClickPower("Start");
        ASSERT_EQ(errors.Messages().size(), 1u);
        EXPECT_EQ(errors.Messages()[0], std::string("'") + value + "' is not a valid integer value for Integer type");
        EXPECT_FALSE(FView->Control()->Active());
    }
    errors.Clear();
    // With a valid port restored, the same button starts the server without error.
    SetGridValue("Port", std::to_string(FPort));
    ClickPower("Stop");
    EXPECT_TRUE(errors.Messages().empty());
    EXPECT_TRUE(Answers(FPort));
}

TEST_F(RunningWindow, SaveConfigWhileRunningKeepsTheServerAsItIs)
{
    CapturedErrors errors;
    ClickPower("Stop");
    const int other = testing_support::FreePort();
    SetGridValue("Port", std::to_string(other));
    FView->btnSaveConfig->click();
    EXPECT_TRUE(errors.Messages().empty());
    // Save writes only the Path and Port rows.
    EXPECT_EQ(ReadBytes(FDir.Path() / "config.ini"), "Path=" + FFiles + "\r\nPort=" + std::to_string(other) + "\r\n");
    EXPECT_EQ(FView->btnPower->text().toStdString(), "Stop");
    // The running server keeps its old port. The saved one applies only after the Start and Stop
    // clicks below.
    EXPECT_TRUE(Answers(FPort));
    EXPECT_FALSE(Answers(other));
    ClickPower("Start");
    ClickPower("Stop");
    EXPECT_TRUE(Answers(other));
}

TEST_F(RunningWindow, PortInUseShowsTheErrorAndKeepsStart)
{
    CapturedErrors errors;
    // Holding the fixture's port makes the server's start fail.
    PortBlocker blocker(FPort);
    ASSERT_TRUE(blocker.Bound());
    ClickPower("Start");
    ASSERT_EQ(errors.Messages().size(), 1u);
    // Only a non-empty message is required, because its text comes from the system error.
    EXPECT_FALSE(errors.Messages()[0].empty());
    EXPECT_FALSE(FView->Control()->Active());

    errors.Clear();
    const int other = testing_support::FreePort();
    SetGridValue("Port", std::to_string(other));
    ClickPower("Stop");
    EXPECT_TRUE(errors.Messages().empty());
    EXPECT_TRUE(Answers(other));
}

TEST_F(RunningWindow, StopAndStartKeepRoutesAndCounters)
{
    ClickPower("Stop");
    // A missing picture answers "Nao", and gtin 1 answers 404.
    EXPECT_EQ(Get("/api/fotoexiste/1").Reply.Body, "Nao");
    EXPECT_EQ(Get("/api/gtin/1").Reply.Status, 404);
    ClickPower("Start");
    EXPECT_FALSE(Answers(FPort));
    ClickPower("Stop");
    EXPECT_EQ(Get("/api/fotoexiste/1").Reply.Body, "Nao");
    ExpectLine(4, 2, "| Consulta Arquivo : " + FFiles + "1.png Nao");
    // The counters survive the stop and start: 2 resolved (the two fotoexiste requests) and 1 not
    // found (the gtin).
    EXPECT_EQ(Edit1(), "2");
    EXPECT_EQ(Edit2(), "1");
    // Framework replies for what the table does not hold.
    EXPECT_EQ(Get("/api/grava").Reply.Status, 405);
    EXPECT_EQ(Get("/api/nothing").Reply.Status, 404);
}

TEST_F(RunningWindow, FullHistoryIsEmptiedBeforeTheRequestsOwnLine)
{
    ClickPower("Stop");
    // Together with "MemoOK" these make 10001 lines, one past what is kept.
    for (int i = 0; i < 10000; ++i)
        THistory::Add("filler");
    ASSERT_EQ(LastLineOnceThereAre(10001), "filler");
    auto r = Get("/api/fotoexiste/77");
    EXPECT_EQ(r.Reply.Body, "Nao");
    // The request's trim empties everything first, so its line is the only one left and "MemoOK"
    // is gone.
    ExpectLine(1, 1, "| Consulta Arquivo : " + FFiles + "77.png Nao");
    EXPECT_EQ(FView->MemoHistorico->toPlainText().toStdString().find("MemoOK"), std::string::npos);
    EXPECT_EQ(Edit1(), "1");
}

TEST_F(RunningWindow, StopWhileThirtyTwoClientThreadsFetchPictures)
{
    // A 256 KiB picture keeps each reply busy long enough for the stop to land mid-transfer.
    WriteBytes(FFiles + "1.png", std::string(256 * 1024, 'p'));
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        ClickPower("Stop");
        {
            PictureClients clients(FPort, 32);
            // Let requests pile up without the window draining their lines: this thread only
            // sleeps until some have been answered.
            const auto until = std::chrono::steady_clock::now() + 10s;
            // This thread only sleeps and never processes events, so the lines of answered
            // requests pile up undrained.
            while (clients.Answered() < 32 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(5ms);
            EXPECT_GT(clients.Answered(), 0);
            // Stopping must return even though request threads keep adding lines for a window that
            // is not processing events.
            ClickPower("Start"); // returns: no request waits for this thread
            EXPECT_FALSE(FView->Control()->Active());
            // Clients are joined before counting, so no more lines arrive while the memo drains.
            clients.Join();
        }
        // Every handled request left exactly one line, all of them shown once drained.
        EXPECT_TRUE(ProcessEventsUntil([&] { return THistory::Count() == FView->HistoryLineCount(); }))
            << THistory::Count() << " counted, " << FView->HistoryLineCount() << " shown";
    }
}

TEST_F(RunningWindow, ClosingTheWindowWhileRequestThreadsRun)
{
    // The picture for gtin 2, which half the clients ask for.
    WriteBytes(FFiles + "2.png", std::string(64 * 1024, 'q'));
    ClickPower("Stop");
    PictureClients clients(FPort, 32);
    // Closed while the clients keep asking.
    ASSERT_TRUE(testing_support::WaitFor([&] { return clients.Answered() >= 32; }));
    FView->close();
    // After reset the window no longer exists. Requests still running keep calling THistory::Add.
    FView.reset(); // stops the server and detaches the history first
    EXPECT_FALSE(Answers(FPort));
    clients.Join();
    // Requests that still finish only reach the queue, never the freed window.
    THistory::Add("after close");
    // After the window is gone, Add still queues its line, and the last queued one is the line
    // just added.
    const std::vector<THistoryOp> queued = THistory::TakePending();
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.back().Line, "after close");
}

// Whatever a client puts into a value, its request makes one line of the window: a line break
// or another control character in it shows as its control picture.
TEST_F(RunningWindow, EveryRequestIsOneLineOfTheWindow)
{
    ClickPower("Stop");
    struct Case {
        const char* Name;
        const char* Json; // in the posted name, between "A" and "B"
        std::string Shown;
    };
    // Json holds the escape sent inside the name, and Shown holds the control picture expected in
    // its place.
    const Case cases[] = {
        {"line feed", "\\n", "␊"}, {"carriage return", "\\r", "␍"}, {"CR LF", "\\r\\n", "␍␊"},
        {"tab", "\\t", "␉"},       {"NUL", "\\u0000", "␀"},         {"DEL", "\\u007F", "␡"},
    };
    // Starting count. Each case must add exactly one line.
    int lines = FView->HistoryLineCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = testing_support::Curl({"-X", "POST", "-H", "Content-Type: application/json", "--data-binary",
                                        std::string(R"({"ean":"1","nome":"A)") + c.Json + R"(B","ncm":""})",
                                        testing_support::LoopbackUrl(FPort, "/api/grava")});
        // The reply is 200 even though the line records a failed insert.
        EXPECT_EQ(r.Reply.Status, 200);
        // Waits until the memo holds exactly one more line, then checks that A, the picture and B
        // stand together on it.
        const std::string line = LastLineOnceThereAre(++lines);
        // regex_match must cover the whole line, with ".+" taking whatever follows the name.
        EXPECT_TRUE(std::regex_match(
            line, std::regex(AddressedPattern(0, "Erro cadastrando produto! | A" + c.Shown + "B | ") + ".+")))
            << line;
    }
}
