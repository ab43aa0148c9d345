// POST "/api/grava" over HTTP, against the test database.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_limits.hpp"
#include "platform/json/json.hpp"
#include "product_routes.hpp"

using namespace producttest;
using service::Total404;
using service::TotalResolvidos;

namespace {

// Fixture for the insert route: ProductRoutes supplies the server, the requests and the history
// reader, and each test starts from tables isolated for it.
class GravaRoute : public ProductRoutes {
protected:
    void SetUp() override
    {
        MIROVANDEL_REQUIRE_TEST_DB();
        ProductRoutes::SetUp();
        IsolateTables();
    }

    // Posts and expects the failure answer: status 200, empty body, one failure line.
    std::string PostFailing(const std::string& ABody, const std::string& AContentType = "application/json")
    {
        // Reads the one history line the request wrote, so callers must clear earlier lines with
        // TakeHistory first. A failure line carries the resolved-lookup count as it stands then,
        // so its Counter is compared with TotalResolvidos rather than a fixed number.
        auto R = Post("/api/grava", ABody, AContentType);
        EXPECT_EQ(R.Status, 200) << ABody;
        EXPECT_EQ(R.Body, "") << ABody;
        auto L = TakeOneLine();
        EXPECT_EQ(L.Address, "127.0.0.1");
        EXPECT_EQ(L.Counter, TotalResolvidos.load());
        // Only the text is returned, so callers can test how the message starts: the database's
        // part of it varies.
        return L.Text;
    }
};

// The stored code is the EAN's text with zeros in front up to 8 UTF-16 units. For example, "123"
// has 3 units and gets 5 zeros, giving "00000123"; "ção" is 5 bytes but 3 units and also gets 5
// zeros; the emoji is 4 bytes but 2 units and gets 6. Values already 8 units or longer are kept as
// they are.
TEST_F(GravaRoute, EanIsPaddedToEightUnits)
{
    struct TCase {
        std::string EanJson;
        std::string Stored;
    };
    const TCase Cases[] = {
        {R"("123")", "00000123"},
        {R"("")", "00000000"},
        {R"("7891234567895")", "7891234567895"},
        {R"("12345678")", "12345678"},
        {"4567", "00004567"}, // a JSON number: its digits
        {"null", "0000null"},
        {"true", "0000true"},
        {R"("ção")", "00000ção"},                        // counted in UTF-16 units, not bytes
        {R"("\ud83d\ude00")", "000000\xF0\x9F\x98\x80"}, // one character, two units
        {R"(" 12 ")", "0000 12 "},                       // not trimmed
    };
    // A numbered name makes each case's row and history line its own.
    int N = 0;
    for (const auto& C : Cases) {
        const std::string Nome = "Produto " + std::to_string(++N);
        // EanJson is spliced in raw, so numbers, null and true reach the route as JSON values, not
        // as strings.
        auto R = Post("/api/grava", R"({"ean":)" + C.EanJson + R"(,"nome":")" + Nome +
                                        R"(","ncm":"04029900","cest":"1700700","um":"UN"})");
        EXPECT_EQ(R.Status, 200) << C.EanJson;
        auto Answer = platform::TJSONObject::ParseJSONValue(R.Body);
        ASSERT_TRUE(Answer) << R.Body;
        auto* Object = dynamic_cast<platform::TJSONObject*>(Answer.get());
        // The answer must be an object whose only member is "id".
        ASSERT_TRUE(Object && Object->Count() == 1 && Object->GetValue("id")) << R.Body;
        EXPECT_EQ(Object->GetValue("id")->Value(), C.Stored) << C.EanJson;
        EXPECT_EQ(R.HeaderOr("Content-Type"), KJsonType);
        EXPECT_EQ(StoredProducts(C.Stored), std::vector<std::string>{Nome + "|04029900|1700700|UN"}) << C.EanJson;
        auto L = TakeOneLine();
        EXPECT_EQ(L.Address, "127.0.0.1");
        // No lookup has been resolved in this test, so success lines show 0.
        EXPECT_EQ(L.Counter, 0);
        EXPECT_EQ(L.Text, "Produto cadastrado! | " + Nome);
    }
    // Inserts move neither lookup counter.
    EXPECT_EQ(TotalResolvidos.load(), 0);
    EXPECT_EQ(Total404.load(), 0);
}

TEST_F(GravaRoute, MembersAreTakenAsTheirTextValues)
{
    // "ean" appears twice. The answer's id shows that the first one is used.
    auto R = Post("/api/grava",
                  R"({"ean":"7891000100103","nome":"Pão de Açúcar \"Especial\"","ncm":4029900,"cest":null,)"
                  R"("um":{"x":1},"ean":"ignored"})");
    EXPECT_EQ(R.Body, R"({"id":"7891000100103"})");
    // Stored unchanged: accents kept, numbers as digits, null as "null", an object as "".
    EXPECT_EQ(StoredProducts("7891000100103"), std::vector<std::string>{"Pão de Açúcar \"Especial\"|4029900|null|"});
    EXPECT_EQ(TakeOneLine().Text, "Produto cadastrado! | Pão de Açúcar \"Especial\"");
}

// The two lookups set TotalResolvidos and Total404 to 1 each. TakeHistory then drops their lines,
// so TakeOneLine sees only the insert's.
TEST_F(GravaRoute, SuccessLineShowsTheUnchangedResolvedCount)
{
    AddProduct("00000777", "Existente", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Get("/api/descricao/00000777").Status, 200);
    EXPECT_EQ(Get("/api/descricao/00000778").Status, 404);
    TakeHistory();
    auto R = Post("/api/grava", R"({"ean":"779","nome":"Novo","ncm":"","cest":"","um":""})");
    EXPECT_EQ(R.Body, R"({"id":"00000779"})");
    auto L = TakeOneLine();
    EXPECT_EQ(L.Counter, 1);
    EXPECT_EQ(L.Text, "Produto cadastrado! | Novo");
    EXPECT_EQ(TotalResolvidos.load(), 1);
    EXPECT_EQ(Total404.load(), 1);
}

// Keys are matched case-sensitively, and the body must be an object. The Content-Type must be
// application/json as written: other case or a parameter other than charset fails. The name
// appears in the line only when it was read before the step that failed, so a missing ncm, cest or
// um still shows it.
TEST_F(GravaRoute, MissingInputFailsAtItsStepAndStoresNothing)
{
    struct TCase {
        std::string Body;
        std::string ContentType;
        std::string TextStart; // the line's text up to the message
    };
    const TCase Cases[] = {
        {R"({"EAN":"1","nome":"A","ncm":"","cest":"","um":""})", "application/json", "Erro cadastrando produto! |  | "},
        {R"({"ean":"1","Nome":"A","ncm":"","cest":"","um":""})", "application/json", "Erro cadastrando produto! |  | "},
        {R"({"ean":"1","nome":"Sem ncm","cest":"","um":""})", "application/json",
         "Erro cadastrando produto! | Sem ncm | "},
        {R"({"ean":"1","nome":"Sem cest","ncm":"","um":""})", "application/json",
         "Erro cadastrando produto! | Sem cest | "},
        {R"({"ean":"1","nome":"Sem um","ncm":"","cest":""})", "application/json",
         "Erro cadastrando produto! | Sem um | "},
        {R"([{"ean":"1","nome":"A","ncm":"","cest":"","um":""}])", "application/json",
         "Erro cadastrando produto! |  | "},
        {R"("texto")", "application/json", "Erro cadastrando produto! |  | "},
        {R"({"ean":"1","nome":"A","ncm":"","cest":"","um":""})", "text/plain", "Erro cadastrando produto! |  | "},
        {R"({"ean":"1","nome":"A","ncm":"","cest":"","um":""})", "Application/JSON", "Erro cadastrando produto! |  | "},
        {R"({"ean":"1","nome":"A","ncm":"","cest":"","um":""})", "application/json; v=1",
         "Erro cadastrando produto! |  | "},
    };
    for (const auto& C : Cases) {
        const std::string Text = PostFailing(C.Body, C.ContentType);
        // A zero from rfind at position 0 means Text starts with TextStart.
        EXPECT_EQ(Text.rfind(C.TextStart, 0), 0u) << C.Body << " " << C.ContentType << " -> " << Text;
        // Something must follow the prefix: the failure's own message.
        EXPECT_GT(Text.size(), C.TextStart.size()) << "a message follows";
    }
    // None of the failing posts left a row.
    EXPECT_EQ(ProductCount(), 0u);
    EXPECT_EQ(TotalResolvidos.load(), 0);
}

// Unlike "application/json; v=1" in the cases above, a charset parameter is accepted.
TEST_F(GravaRoute, CharsetParameterStillParses)
{
    auto R = Post("/api/grava", R"({"ean":"5","nome":"Com charset","ncm":"","cest":"","um":""})",
                  "application/json; charset=utf-8");
    EXPECT_EQ(R.Body, R"({"id":"00000005"})");
    EXPECT_EQ(TakeOneLine().Text, "Produto cadastrado! | Com charset");
}

// "123" is stored padded as "00000123", so a second post that sends "00000123" hits the same
// primary key.
TEST_F(GravaRoute, DuplicateIsRejectedByTheDatabase)
{
    const std::string Body = R"({"ean":"123","nome":"Açúcar","ncm":"1","cest":"2","um":"KG"})";
    EXPECT_EQ(Post("/api/grava", Body).Body, R"({"id":"00000123"})");
    TakeHistory();
    const std::string Text = PostFailing(R"({"ean":"00000123","nome":"Outro Açúcar","ncm":"9","cest":"9","um":"UN"})");
    // The database's error text goes into the line unchanged.
    EXPECT_EQ(Text, "Erro cadastrando produto! | Outro Açúcar | Duplicate entry '00000123' for key 'PRIMARY'");
    // The first row is kept as it was.
    EXPECT_EQ(StoredProducts("00000123"), std::vector<std::string>{"Açúcar|1|2|KG"});
}

TEST_F(GravaRoute, TooLongValueLeavesNoPartialRow)
{
    // A 40-digit ncm is longer than the column holds. The statement fails whole, leaving no row.
    const std::string Text =
        PostFailing(R"({"ean":"42","nome":"Longo","ncm":")" + std::string(40, '9') + R"(","cest":"","um":""})");
    EXPECT_EQ(Text.rfind("Erro cadastrando produto! | Longo | Data too long for column 'ncm'", 0), 0u) << Text;
    EXPECT_EQ(ProductCount(), 0u);
}

TEST_F(GravaRoute, MembersAreStoredAsPlainTextNotSql)
{
    // At 12 characters this EAN is past 8, so it is stored unpadded. The quotes, semicolons,
    // backslash and backtick are stored byte for byte.
    const std::string Ean = "1' OR '1'='1";
    const std::string Nome = "x'); DROP TABLE cad_produtos; --";
    auto R = Post("/api/grava", R"({"ean":"1' OR '1'='1","nome":"x'); DROP TABLE cad_produtos; --",)"
                                R"("ncm":"'; DELETE --","cest":"\\","um":"`"})");
    EXPECT_EQ(R.Body, R"({"id":"1' OR '1'='1"})") << ::testing::PrintToString(TakeHistory());
    EXPECT_EQ(StoredProducts(Ean), std::vector<std::string>{Nome + "|'; DELETE --|\\|`"});
    // One row, and the table is still there to be counted.
    EXPECT_EQ(ProductCount(), 1u);
    // The lookup's path carries spaces as %20 and finds the same row.
    R = Get("/api/descricao/1'%20OR%20'1'='1");
    EXPECT_EQ(R.Body, Nome);
}

// Clients that announce the largest body and send none of it hold only their connections: the
// bodies' budget is charged by the bytes that arrive, so inserts are served beside them.
TEST_F(GravaRoute, InsertsAreStoredWhileOthersOnlyAnnounceLargeBodies)
{
    // Each of the 32 clients announces a body of the largest allowed size and sends none of it.
    std::vector<std::unique_ptr<testing_support::TRawClient>> silent;
    for (int i = 0; i < 32; ++i) {
        silent.push_back(std::make_unique<testing_support::TRawClient>("127.0.0.1", FPort));
        ASSERT_TRUE(
            silent.back()->Send("POST /api/grava HTTP/1.1\r\nHost: shop\r\nContent-Type: application/json\r\n"
                                "Content-Length: " +
                                std::to_string(platform::limits::KMaxBodyBytes) + "\r\n\r\n"));
    }
    // Ten inserts, each answered and stored while the 32 still wait.
    for (int i = 0; i < 10; ++i) {
        const std::string Ean = "7890000000" + std::to_string(100 + i);
        const std::string Nome = "Produto " + std::to_string(i);
        auto R = Post("/api/grava", R"({"ean":")" + Ean + R"(","nome":")" + Nome +
                                        R"(","ncm":"04029900","cest":"1700700","um":"UN"})");
        EXPECT_EQ(R.Status, 200) << i;
        EXPECT_EQ(R.Body, R"({"id":")" + Ean + R"("})") << i;
        EXPECT_EQ(StoredProducts(Ean), std::vector<std::string>{Nome + "|04029900|1700700|UN"}) << i;
        EXPECT_EQ(TakeOneLine().Text, "Produto cadastrado! | " + Nome);
    }
    // None of them was answered meanwhile: they still wait for their bodies.
    for (auto& client : silent) {
        bool eof = false;
        // Nothing arrives within a millisecond: no answer was sent to any of the silent clients.
        EXPECT_FALSE(client->ReadSome(std::chrono::milliseconds(1), eof));
    }
}

// Once the links have been idle long enough to be closed, an insert opens one again; when that
// fails, its line names the product as a failed statement's does.
TEST_F(GravaRoute, FailedConnectAfterTheIdleCloseNamesTheProduct)
{
    // This first insert opens the link that the idle close will later end.
    EXPECT_EQ(Post("/api/grava", R"({"ean":"31","nome":"Antes","ncm":"","cest":"","um":""})").Body,
              R"({"id":"00000031"})");
    TakeHistory();
    // The idle close is set to one second, then the loop polls every 50 ms for up to 30 s until no
    // link is open.
    FDb->SetIdleClose(std::chrono::seconds(1));
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (FDb->OpenCount() > 0 && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(FDb->OpenCount(), 0u);
    // With the wrong password, the next insert's open fails with the server's access error.
    FDb->SetParam("Password", "not the password");
    const std::string Text = PostFailing(R"({"ean":"32","nome":"Depois do descanso","ncm":"","cest":"","um":""})");
    EXPECT_EQ(Text.rfind("Erro cadastrando produto! | Depois do descanso | Access denied", 0), 0u) << Text;
    // Missing input with the link down: the open's failure, and the name when it was read.
    EXPECT_EQ(PostFailing(R"({"ean":"33","nome":"Sem um","ncm":"","cest":""})")
                  .rfind("Erro cadastrando produto! | Sem um | Access denied", 0),
              0u);
    // Without "ean" the name is never read, so the line has an empty name before the open's
    // failure.
    EXPECT_EQ(PostFailing(R"({"nome":"Sem ean","ncm":"","cest":"","um":""})")
                  .rfind("Erro cadastrando produto! |  | Access denied", 0),
              0u);
}

TEST_F(GravaRoute, GetIsNotAllowed)
{
    // GET on the insert route answers 405 and writes no history line.
    auto R = Get("/api/grava");
    EXPECT_EQ(R.Status, 405);
    EXPECT_TRUE(TakeHistory().empty());
}

// Runs without the test database.
class GravaDatabaseDown : public ProductRoutes {
protected:
    // Not gated on the test database: the base SetUp runs alone.
    void SetUp() override
    {
        ProductRoutes::SetUp();
        // A free port has no database listening, so every open fails with a connect error.
        FDb->SetParam("Port", std::to_string(testing_support::FreePort()));
    }
};

TEST_F(GravaDatabaseDown, FailureIsWrittenAndAnsweredEmpty)
{
    auto R = Post("/api/grava", R"({"ean":"1","nome":"A","ncm":"","cest":"","um":""})");
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Body, "");
    auto Lines = TakeHistory();
    ASSERT_EQ(Lines.size(), 1u);
    auto L = ParseHistoryLine(Lines[0]);
    // No lookup ran, so the line's counter is 0.
    EXPECT_EQ(L.Counter, 0);
    // The members are read before the link is opened: the failed open names the product.
    EXPECT_EQ(L.Text.rfind("Erro cadastrando produto! | A | Can't connect", 0), 0u) << L.Text;
    // A failed insert moves neither lookup counter.
    EXPECT_EQ(TotalResolvidos.load() + Total404.load(), 0);
}

} // namespace
