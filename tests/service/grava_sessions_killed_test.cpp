// Inserts in flight when the database server ends every one of their sessions at once (a
// restarted server, an administrator's KILL): each waits inside its catch block for the server
// to tell whether its row was stored, many at once on each I/O thread, some after their loop went
// to another thread. The program stays up and every client's answer says what the table holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QPlainTextEdit>
#include <QTextBlock>

#include "own_database_program.hpp"

using namespace service_test;
using namespace testing_support;

namespace {

class GravaSessionsKilled : public ProgramWithOwnDatabase {
protected:
    static constexpr int KClients = 32;
    static constexpr int KRounds = 3;

    // Sessions that run one of the program's inserts now (shown with the trigger's definer as
    // their user while it runs).
    std::string InsertSessions()
    {
        return FDb->Value(
            "select group_concat(id) from information_schema.processlist"
            " where info like 'insert into base_produtos.cad_produtos%'");
    }
    static int Count(const std::string& AIds) { return AIds.empty() || AIds == "NULL" ? 0 : 1 + CountCommas(AIds); }
    static int CountCommas(const std::string& AText)
    {
        int n = 0;
        for (char c : AText)
            n += c == ',';
        return n;
    }
};

} // namespace

TEST_F(GravaSessionsKilled, EveryAnswerMatchesTheTableAfterAllInsertSessionsAreKilledAtOnce)
{
    // Each insert lasts about a second, so all clients' inserts are in flight together.
    ASSERT_TRUE(
        FDb->Sql("create trigger base_produtos.slow_insert before insert on base_produtos.cad_produtos "
                 "for each row set new.nome = if(sleep(1) = 0, new.nome, new.nome)"));
    struct TAnswer {
        std::string Ean;
        std::optional<THttpReply> Reply;
    };
    std::mutex lock;
    std::vector<TAnswer> answers;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int t = 0; t < KClients; ++t) {
        clients.emplace_back([&, t] {
            TKeepAliveClient client(FPort);
            for (int i = 0; !stop; ++i) {
                // Eight digits: stored as sent, no zeros put in front.
                const std::string ean = std::to_string(70000000 + t * 100000 + i);
                const std::string body = R"({"ean":")" + ean + R"(","nome":"Killed )" + ean +
                                         R"(","ncm":"1","cest":"","um":"UN"})";
                auto reply = client.Ask(
                    "POST /api/grava HTTP/1.1\r\nHost: shop\r\nContent-Type: application/json\r\n"
                    "Content-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body,
                    60s);
                std::lock_guard hold(lock);
                answers.push_back({ean, std::move(reply)});
            }
        });
    }
    for (int round = 0; round < KRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string ids;
        EXPECT_TRUE(WaitFor([&] { return Count(ids = InsertSessions()) == KClients; }, 60s))
            << Count(ids) << " inserts in flight";
        std::string kills;
        std::istringstream list(ids);
        for (std::string id; std::getline(list, id, ',');)
            kills += "kill connection " + id + ";";
        EXPECT_TRUE(FDb->Sql(kills));
        // The killed ones are answered and their clients send the next ones.
        std::this_thread::sleep_for(1500ms);
    }
    stop = true;
    for (auto& c : clients)
        c.join();

    std::set<std::string> stored;
    {
        std::istringstream rows(FDb->Value(
            "select group_concat(ean separator ' ') from base_produtos.cad_produtos where nome like 'Killed %'"));
        for (std::string ean; rows >> ean;)
            stored.insert(ean);
    }
    std::set<std::string> answeredStored, answeredFailed;
    int wrong = 0;
    for (const TAnswer& a : answers) {
        SCOPED_TRACE(a.Ean);
        if (!a.Reply) {
            ADD_FAILURE() << "no answer";
            continue;
        }
        EXPECT_EQ(a.Reply->Status, 200);
        if (a.Reply->Body == R"({"id":")" + a.Ean + R"("})") {
            answeredStored.insert(a.Ean);
            wrong += stored.count(a.Ean) == 0;
        } else {
            EXPECT_EQ(a.Reply->Body, "");
            answeredFailed.insert(a.Ean);
            wrong += stored.count(a.Ean) != 0;
        }
    }
    EXPECT_EQ(wrong, 0) << "answers that do not match the table";
    for (const std::string& ean : stored)
        EXPECT_EQ(answeredStored.count(ean), 1u) << ean << " stored, answered otherwise";
    // A killed insert is stored or not by where the server was in it (the trigger's sleep ends
    // early, and the row may still be written): both kinds are there.
    EXPECT_GT(answeredFailed.size(), 0u);
    EXPECT_GT(answeredStored.size(), 0u);

    // The history says the same, each line with its own product's name.
    std::map<std::string, std::string> lines;
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            lines.clear();
            for (QTextBlock b = FView->MemoHistorico->document()->begin(); b.isValid(); b = b.next()) {
                const std::string line = b.text().toStdString();
                const size_t name = line.find("Killed ");
                if (name != std::string::npos)
                    lines[line.substr(name + 7, 8)] = line;
            }
            return lines.size() == answers.size();
        },
        30s))
        << lines.size() << " lines for " << answers.size() << " inserts";
    for (const std::string& ean : answeredStored)
        EXPECT_NE(lines[ean].find("Produto cadastrado! | Killed " + ean), std::string::npos) << lines[ean];
    for (const std::string& ean : answeredFailed)
        EXPECT_NE(lines[ean].find("Erro cadastrando produto! | Killed " + ean + " | "), std::string::npos)
            << lines[ean];
    ExpectBackToIdle(45s);
}
