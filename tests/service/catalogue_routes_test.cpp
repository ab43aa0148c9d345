// The six catalogue lookup routes over HTTP, against the test database.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <thread>

#include "platform/json/json.hpp"
#include "product_routes.hpp"

using namespace producttest;
using service::Total404;
using service::TotalResolvidos;

namespace {

class CatalogueRoutes : public ProductRoutes {
protected:
    // Requires the test database and isolates the tables for each test.
    void SetUp() override
    {
        MIROVANDEL_REQUIRE_TEST_DB();
        ProductRoutes::SetUp();
        IsolateTables();
    }
};

TEST_F(CatalogueRoutes, FoundProductInEveryForm)
{
    // One product, asked for through every lookup route. TotalResolvidos counts successful answers
    // across all routes, and each history line shows the count at that answer.
    AddProduct("7891000100103", "Pão de Açúcar 中", "04029900", "1700700", "UN", "12", nullptr, "Padaria é");

    auto R = Get("/api/descricao/7891000100103");
    EXPECT_EQ(R.Status, 200);
    // This route returns the name as stored, UTF-8 included.
    EXPECT_EQ(R.Body, "Pão de Açúcar 中"); // plain text as stored
    EXPECT_EQ(R.HeaderOr("Content-Type"), KTextType);
    auto L = TakeOneLine();
    EXPECT_EQ(L.Address, "127.0.0.1");
    EXPECT_EQ(L.Counter, 1);
    EXPECT_EQ(L.Text, "| Entregue descricao: 7891000100103|Pão de Açúcar 中");

    // In the JSON record, accented letters lose their accent, other non-ASCII characters become
    // '?', and NULL columns become empty strings.
    const std::string Record =
        R"({"Status":"200","Status_Desc":"Ok","Nome":"Pao de Acucar ?","Ncm":"04029900","Cest_Codigo":"1700700",)"
        R"("Embalagem":"UN","QuantidadeEmbalagem":"12","Marca":"","Categoria":"Padaria e","Peso":"",)"
        R"("id_categoria":"","tributacao":""})";
    // When the product is found, both routes give the same record.
    for (const char* Route : {"/api/desc/", "/api/desc200/"}) {
        R = Get(std::string(Route) + "7891000100103");
        EXPECT_EQ(R.Status, 200) << Route;
        EXPECT_EQ(R.Body, Record) << Route;
        EXPECT_EQ(R.HeaderOr("Content-Type"), KJsonType);
        L = TakeOneLine();
        EXPECT_EQ(L.Address, "127.0.0.1");
        EXPECT_EQ(L.Text, "| Entregue json: 7891000100103|Pão de Açúcar 中");
    }

    R = Get("/api/desc_ini/7891000100103");
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Body,
              "[GENERAL]\r\nNome=Pao de Acucar ?\r\nNcm=04029900\r\nCest_Codigo=1700700\r\nEmbalagem=UN\r\n"
              "QuantidadeEmbalagem=12\r\nMarca=\r\nCategoria=Padaria e\r\nPeso=\r\nid_categoria=\r\ntributacao=\r\n");
    EXPECT_EQ(R.HeaderOr("Content-Type"), KTextType);
    L = TakeOneLine();
    // The count reaches 4 because the desc, desc200 and desc_ini answers share one counter with
    // the descricao answer before them.
    EXPECT_EQ(L.Counter, 4);
    EXPECT_EQ(L.Text, "| Entregue INI: 7891000100103|Pão de Açúcar 中");

    EXPECT_EQ(TotalResolvidos.load(), 4);
    EXPECT_EQ(Total404.load(), 0);
}

TEST_F(CatalogueRoutes, AllColumnsNull)
{
    // With every column NULL, each form shows empty fields, and the history line ends right after
    // '|'.
    AddProduct("00000001", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    auto R = Get("/api/descricao/00000001");
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Body, "");
    EXPECT_EQ(TakeOneLine().Text, "| Entregue descricao: 00000001|");
    R = Get("/api/desc/00000001");
    EXPECT_EQ(R.Body, R"({"Status":"200","Status_Desc":"Ok","Nome":"","Ncm":"","Cest_Codigo":"","Embalagem":"",)"
                      R"("QuantidadeEmbalagem":"","Marca":"","Categoria":"","Peso":"","id_categoria":"",)"
                      R"("tributacao":""})");
    R = Get("/api/desc_ini/00000001");
    EXPECT_EQ(R.Body,
              "[GENERAL]\r\nNome=\r\nNcm=\r\nCest_Codigo=\r\nEmbalagem=\r\nQuantidadeEmbalagem=\r\n"
              "Marca=\r\nCategoria=\r\nPeso=\r\nid_categoria=\r\ntributacao=\r\n");
}

TEST_F(CatalogueRoutes, UnitsOfMeasure)
{
    // The unit id holds a non-ASCII letter, so the path carries its UTF-8 bytes percent-encoded.
    DbExec("insert into unidade_medida (id, nome) values (:id, :nome)", {{"id", "PÇ"}, {"nome", "Peça"}});
    auto R = Get("/api/um2/P%C3%87");
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Body, "Peça");
    EXPECT_EQ(R.HeaderOr("Content-Type"), KTextType);
    auto L = TakeOneLine();
    EXPECT_EQ(L.Counter, 1);
    EXPECT_EQ(L.Text, "| Entregue descricao unidade medida: PÇ|Peça");

    R = Get("/api/um/P%C3%87");
    EXPECT_EQ(R.Status, 200);
    // The JSON form folds both the id and the name to ASCII, but the history line keeps the stored
    // text.
    EXPECT_EQ(R.Body, R"({"Status":"200","Status_Desc":"Ok","id":"PC","nome":"Peca"})");
    EXPECT_EQ(R.HeaderOr("Content-Type"), KJsonType);
    L = TakeOneLine();
    EXPECT_EQ(L.Counter, 2);
    EXPECT_EQ(L.Address, "127.0.0.1");
    EXPECT_EQ(L.Text, "| Entregue descricao unidade medida: PÇ|Peça");
}

TEST_F(CatalogueRoutes, NotFoundAnswersAndLines)
{
    // The code is used as decoded from the path: no trimming, no digit filtering.
    const std::string Path = "n%C3%A3o%20h%C3%A1%20-1";
    const std::string Code = "não há -1";
    const std::string Escaped = "n\\u00E3o h\\u00E1 -1"; // as the JSON writer puts it

    struct TCase {
        const char* Route;
        int Status;
        std::string Body;
        bool Addressed;
        std::string Text;
    };
    const std::string ProductMissing = R"({"Status":"404","Status_Desc":"Descricao nao encontrada para o ean: )" +
                                       Escaped + R"("})";
    const std::string UnitMissing =
        R"({"Status":"404","Status_Desc":"Descricao nao encontrada para a unidade de medida: )" + Escaped + R"("})";
    // Every route answers in JSON, even desc_ini and um2. desc200 answers 200 with "404" and "0"
    // fillers instead of a 404 status. Routes marked false log no client address. Each miss raises
    // Total404, so the line counters run from 1 to 6.
    const TCase Cases[] = {
        {"/api/descricao/", 404, ProductMissing, true, "| Descricao nao encontrada para o ean: " + Code},
        {"/api/um2/", 404, UnitMissing, true, "| Descricao nao encontrada a unidade de meida: " + Code},
        {"/api/um/", 404, UnitMissing, true, "| Descricao nao encontrada a unidade de meida: " + Code},
        {"/api/desc/", 404, ProductMissing, false, "| Descricao nao encontrada para o ean: " + Code},
        {"/api/desc200/", 200,
         R"({"Status":"404","Status_Desc":"404","Nome":"404","Ncm":"404","Cest_Codigo":"404","Embalagem":"404",)"
         R"("QuantidadeEmbalagem":"0","Marca":"404","Categoria":"404","Peso":"0","id_categoria":"0",)"
         R"("tributacao":"404"})",
         false, "| Descricao nao encontrada para o ean: " + Code},
        {"/api/desc_ini/", 404, ProductMissing, false, "| Descricao nao encontrada para o ean: " + Code},
    };
    int Expected404 = 0;
    for (const auto& C : Cases) {
        auto R = Get(std::string(C.Route) + Path);
        EXPECT_EQ(R.Status, C.Status) << C.Route;
        EXPECT_EQ(R.Body, C.Body) << C.Route;
        EXPECT_EQ(R.HeaderOr("Content-Type"), KJsonType) << C.Route;
        auto L = TakeOneLine();
        EXPECT_EQ(L.Counter, ++Expected404) << C.Route;
        EXPECT_EQ(L.Address, C.Addressed ? "127.0.0.1" : "") << C.Route;
        EXPECT_EQ(L.Text, C.Text) << C.Route;
    }
    EXPECT_EQ(Total404.load(), 6);
    EXPECT_EQ(TotalResolvidos.load(), 0);
}

// A code or a name with control characters: the answers and the stored row keep them as they
// came; the history shows them as control pictures, one line per request.
TEST_F(CatalogueRoutes, ControlCharactersShowAsPicturesInTheirOwnLine)
{
    struct TCase {
        const char* Name;
        std::string Raw;
        std::string Shown;
    };
    const TCase Cases[] = {
        {"line feed", "Leite\n10.0.0.66 | 41| Entregue descricao: 1|x",
         "Leite␊10.0.0.66 | 41| Entregue descricao: 1|x"},
        {"carriage return", "Leite\rCafe", "Leite␍Cafe"},
        {"CR LF", "Leite\r\nCafe", "Leite␍␊Cafe"},
        {"tab", "Leite\tCafe", "Leite␉Cafe"},
        {"NUL", std::string("Leite\0Cafe", 10), "Leite␀Cafe"},
        {"DEL", "Leite\177Cafe", "Leite␡Cafe"},
    };
    // As a JSON string (\u escapes) and as a path piece (% escapes).
    auto Json = [](const std::string& AText) {
        std::string Out;
        for (unsigned char C : AText) {
            char Buffer[8];
            std::snprintf(Buffer, sizeof Buffer, C < 0x20 || C == 0x7F ? "\\u%04X" : "%c", C);
            Out += Buffer;
        }
        return Out;
    };
    auto Escaped = [](const std::string& AText) {
        std::string Out;
        for (unsigned char C : AText) {
            char Buffer[4];
            // Every byte that is not a letter or digit becomes %XX; three characters and the
            // terminator fit in 4 bytes.
            std::snprintf(Buffer, sizeof Buffer, std::isalnum(C) ? "%c" : "%%%02X", C);
            Out += Buffer;
        }
        return Out;
    };
    int N = 0;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // N is raised before use, so the first code ends in 101 and every case stores a distinct
        // product.
        const std::string Code = "7000000000" + std::to_string(100 + ++N);
        auto R = Post("/api/grava",
                      R"({"ean":")" + Code + R"(","nome":")" + Json(C.Raw) + R"(","ncm":"","cest":"","um":""})");
        EXPECT_EQ(R.Body, R"({"id":")" + Code + R"("})");
        EXPECT_EQ(TakeOneLine().Text, "Produto cadastrado! | " + C.Shown);
        // The stored row keeps the raw bytes, followed by three empty fields joined by '|'.
        EXPECT_EQ(StoredProducts(Code), std::vector<std::string>{C.Raw + "|||"});

        R = Get("/api/descricao/" + Code);
        EXPECT_EQ(R.Body, C.Raw);
        EXPECT_EQ(TakeOneLine().Text, "| Entregue descricao: " + Code + "|" + C.Shown);

        // The raw name used as a code finds nothing. Its Status_Desc, once parsed back from JSON,
        // carries the raw bytes, while the history line shows pictures.
        R = Get("/api/descricao/" + Escaped(C.Raw));
        EXPECT_EQ(R.Status, 404);
        auto Answer = platform::TJSONObject::ParseJSONValue(R.Body);
        auto* Object = dynamic_cast<platform::TJSONObject*>(Answer.get());
        ASSERT_TRUE(Object && Object->GetValue("Status_Desc")) << R.Body;
        EXPECT_EQ(Object->GetValue("Status_Desc")->Value(), "Descricao nao encontrada para o ean: " + C.Raw);
        EXPECT_EQ(TakeOneLine().Text, "| Descricao nao encontrada para o ean: " + C.Shown);
    }
}

TEST_F(CatalogueRoutes, PathWithoutCodeNeverReachesTheRoute)
{
    // A path with no code fails routing before any handler runs: no history line and no count.
    auto R = Get("/api/descricao/");
    EXPECT_EQ(R.Status, 404);
    EXPECT_TRUE(TakeHistory().empty());
    EXPECT_EQ(Total404.load(), 0);
}

TEST_F(CatalogueRoutes, CodeIsPlainTextNotSql)
{
    // A code holding quotes is stored and found literally, similar texts miss, and the table still
    // holds both rows afterwards.
    AddProduct("1' OR '1'='1", "Injetado", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    AddProduct("7890000000001", "Outro", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    auto R = Get("/api/descricao/1'%20OR%20'1'='1");
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Body, "Injetado");
    R = Get("/api/descricao/2'%20OR%20'1'='1");
    EXPECT_EQ(R.Status, 404);
    R = Get("/api/desc/1;%20DROP%20TABLE%20cad_produtos");
    EXPECT_EQ(R.Status, 404);
    R = Get("/api/descricao/7890000000001");
    EXPECT_EQ(R.Body, "Outro");
    EXPECT_EQ(ProductCount(), 2u);
}

class CatalogueSeveralRows : public ProductRoutes {
protected:
    void SetUp() override
    {
        MIROVANDEL_REQUIRE_TEST_DB();
        ProductRoutes::SetUp();
        IsolateTables(false); // a table without a key can hold one code twice
    }
};

TEST_F(CatalogueSeveralRows, FirstRowIsAnswered)
{
    AddProduct("7891111111111", "Primeiro", "1", nullptr, nullptr, nullptr, nullptr, nullptr);
    AddProduct("7891111111111", "Segundo", "2", nullptr, nullptr, nullptr, nullptr, nullptr);
    auto R = Get("/api/descricao/7891111111111");
    EXPECT_EQ(R.Body, "Primeiro");
    EXPECT_EQ(TakeOneLine().Text, "| Entregue descricao: 7891111111111|Primeiro");
    R = Get("/api/desc_ini/7891111111111");
    EXPECT_NE(R.Body.find("Nome=Primeiro\r\nNcm=1\r\n"), std::string::npos) << R.Body;
    EXPECT_EQ(TakeOneLine().Text, "| Entregue INI: 7891111111111|Primeiro");
}

// Runs without the test database: the data form points at a port where nobody listens.
class CatalogueDatabaseDown : public ProductRoutes {
protected:
    void SetUp() override
    {
        ProductRoutes::SetUp();
        // FreePort gives a port with no listener, so every connection attempt fails.
        FDb->SetParam("Port", std::to_string(testing_support::FreePort()));
    }
};

TEST_F(CatalogueDatabaseDown, EveryLookupAnswers500AndNoCounterMoves)
{
    // All six lookups fail with 500, move no counter and write no history.
    for (const char* Route :
         {"/api/descricao/1", "/api/um2/UN", "/api/um/UN", "/api/desc/1", "/api/desc200/1", "/api/desc_ini/1"}) {
        auto R = Get(Route);
        EXPECT_EQ(R.Status, 500) << Route;
    }
    EXPECT_EQ(TotalResolvidos.load(), 0);
    EXPECT_EQ(Total404.load(), 0);
    EXPECT_TRUE(TakeHistory().empty());
}

TEST_F(CatalogueDatabaseDown, DescricaoTrimsOnlyOnceConnected)
{
    // TakeHistory discards the lines captured so far, while THistory keeps its 10001 entries.
    for (int I = 0; I < 10001; ++I)
        service::THistory::Add("line");
    TakeHistory();
    ASSERT_EQ(service::THistory::Count(), 10001);
    // descricao fails to connect before it trims the history, whereas desc trims first, which logs
    // one "<clear>" line, and then fails.
    EXPECT_EQ(Get("/api/descricao/1").Status, 500);
    EXPECT_EQ(service::THistory::Count(), 10001); // the open failed before the trim
    EXPECT_EQ(Get("/api/desc/1").Status, 500);
    EXPECT_EQ(service::THistory::Count(), 0); // trimmed first, then the open failed
    EXPECT_EQ(TakeHistory(), std::vector<std::string>{"<clear>"});
}

TEST_F(CatalogueDatabaseDown, NextRequestConnectsOnceTheServerAnswers)
{
    MIROVANDEL_REQUIRE_TEST_DB();
    // A failed connection leaves no lasting state: once Port is set to 3389, the next request
    // connects and gets a normal 404.
    EXPECT_EQ(Get("/api/desc/no-such-code").Status, 500);
    FDb->SetParam("Port", "3389");
    auto R = Get("/api/desc/no-such-code");
    EXPECT_EQ(R.Status, 404);
    EXPECT_EQ(Total404.load(), 1);
}

TEST_F(CatalogueDatabaseDown, MissingClientLibraryAnswers500)
{
    MIROVANDEL_IN_FRESH_PROCESS(); // once loaded, the library stays for the process
    // With the client library absent, the lookups answer 500 and move no counter, but the picture
    // route still answers without the database.
    platform::TFDConnection::SetClientLibrary("libmirovandel-absent-client.so.3");
    FDb->SetParam("Port", "3389");
    EXPECT_EQ(Get("/api/um/UN").Status, 500);
    EXPECT_EQ(Get("/api/descricao/1").Status, 500);
    EXPECT_EQ(Total404.load() + TotalResolvidos.load(), 0);
    // Pictures are still served.
    auto R = Get("/api/fotoexiste/1");
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Body, "Nao");
}

TEST_F(CatalogueDatabaseDown, PictureRequestsMakeNoConnection)
{
    EXPECT_EQ(Get("/api/fotoexiste/7891000100103").Status, 200);
    EXPECT_EQ(Get("/api/gtin/7891000100103").Status, 404);
    // The picture routes leave the data form with no session.
    EXPECT_EQ(FDb->SessionCount(), 0u);
}

} // namespace

namespace {

// Many clients at once on the shared data form (its default pool, the real tables).
class CatalogueConcurrent : public ProductRoutes {
protected:
    void SetUp() override
    {
        // Uses the shared data form and real tables, with a unique code so rows from other runs do
        // not interfere.
        MIROVANDEL_REQUIRE_TEST_DB();
        ProductRoutes::SetUp();
        FCode = testsupport::UniqueCode("C");
        AddProduct(FCode, "Concorrência", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        try {
            // Errors here are swallowed so the base TearDown still runs; "binary" makes the code
            // comparison exact.
            testsupport::TestDbExec("delete from cad_produtos where binary ean = :e", {{"e", FCode}});
        } catch (...) {
        }
        ProductRoutes::TearDown();
    }
    std::string FCode;
};

TEST_F(CatalogueConcurrent, ThirtyTwoClientsGetTheirAnswersAndDistinctCounts)
{
    constexpr int KClients = 32;
    std::vector<std::thread> Threads;
    std::vector<testing_support::THttpReply> Replies(KClients);
    // Odd-numbered clients use the plain-text route and even-numbered ones the JSON route. Clients
    // with I % 4 == 3 (all odd) ask for a missing code, so 8 miss and 24 are found.
    for (int I = 0; I < KClients; ++I)
        Threads.emplace_back([&, I] {
            Replies[I] = Get((I % 2 ? "/api/descricao/" : "/api/desc/") + (I % 4 == 3 ? "missing-" + FCode : FCode));
        });
    for (auto& T : Threads)
        T.join();
    int Found = 0, Missing = 0;
    for (int I = 0; I < KClients; ++I) {
        if (I % 4 == 3) {
            EXPECT_EQ(Replies[I].Status, 404) << I;
            ++Missing;
        } else {
            EXPECT_EQ(Replies[I].Status, 200) << I;
            EXPECT_EQ(Replies[I].Body, I % 2
                                           ? "Concorrência"
                                           : std::string(R"({"Status":"200","Status_Desc":"Ok","Nome":"Concorrencia",)"
                                                         R"("Ncm":"","Cest_Codigo":"","Embalagem":"",)"
                                                         R"("QuantidadeEmbalagem":"","Marca":"","Categoria":"",)"
                                                         R"("Peso":"","id_categoria":"","tributacao":""})"))
                << I;
            ++Found;
        }
    }
    EXPECT_EQ(TotalResolvidos.load(), Found);
    EXPECT_EQ(Total404.load(), Missing);
    // Each line shows the value its own increment produced: no value twice.
    std::set<int> Resolved, NotFound;
    for (const auto& Line : TakeHistory()) {
        auto L = ParseHistoryLine(Line);
        ASSERT_TRUE(L.Parsed) << Line;
        auto& Seen = L.Text.find("nao encontrada") != std::string::npos ? NotFound : Resolved;
        EXPECT_TRUE(Seen.insert(L.Counter).second) << Line;
    }
    EXPECT_EQ(Resolved.size(), static_cast<size_t>(Found));
    EXPECT_EQ(NotFound.size(), static_cast<size_t>(Missing));
    // The clients together never open more sessions than KDefaultMaxSessions.
    EXPECT_LE(FDb->SessionCount(), service::TBaseDados::KDefaultMaxSessions);
}

} // namespace
