/*
 * Tests the JSON body middleware. On PUT, POST and PATCH with a JSON Content-Type, it parses the
 * raw body into a JSON value stored as the request's body object. A body that does not parse gets
 * 400 "Invalid JSON", and the chain stops with ERelayCallbackInterrupted. On the way back, content
 * that is a JSON value is written compactly with a charset-bearing JSON content type, also when
 * the chain throws. TJsonExchange builds an in-memory request and runs one middleware around a
 * route lambda; the charset is process-wide, so the test that changes it restores framework state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "framework/relay/exception/interrupted.hpp"
#include "framework/relay/json_body.hpp"
#include "platform/json/json.hpp"
#include "platform/web/content_type.hpp"
#include "support/framework_state.hpp"
#include "support/memory_web.hpp"

using namespace relay;
using platform::TJSONObject;
using platform::TJSONValue;
using testing_support::TMemoryExchange;

namespace {

// A request as the web layer delivers it: the Content-Type header with its charset taken out.
struct TJsonExchange : TMemoryExchange {
    TJsonExchange(const std::string& AMethod, const std::string& AContentTypeHeader, const std::string& ABody)
        : TMemoryExchange(AMethod, "/api/grava")
    {
        // The middleware only ever sees the header as StripCharsetParameter leaves it; the
        // media-type table shows that a lone charset parameter is accepted while any other
        // parameter keeps the body unparsed.
        WebRequest.SetContentType(platform::StripCharsetParameter(AContentTypeHeader));
        WebRequest.SetRawContent(ABody);
    }

    // Runs the middleware around ARoute; tells whether the route ran.
    bool Run(const TRelayCallback& AMiddleware, const std::function<void()>& ARoute = {})
    {
        bool ran = false;
        // ran turns true only if the middleware calls next; a middleware that answers and stops
        // the chain leaves it false, or throws past Run.
        AMiddleware(Req(), Res(), [&] {
            ran = true;
            if (ARoute)
                ARoute();
        });
        return ran;
    }

    // Null when no JSON value is stored, as for unparsed methods or media types.
    const TJSONValue* BodyValue() { return Req().Body<TJSONValue>(); }
    const std::string& ContentType() const { return WebResponse.ContentType(); }
};

// The answer of a body that does not parse: 400 "Invalid JSON", the chain stopped quietly.
void ExpectInvalidJson(const std::string& AMethod, const std::string& ABody)
{
    TJsonExchange x(AMethod, "application/json", ABody);
    bool ran = false;
    // The interruption escapes Run, so the route's own flag, not Run's result, shows that the
    // chain stopped before the route.
    EXPECT_THROW(x.Run(JsonBody(), [&] { ran = true; }), ERelayCallbackInterrupted) << ABody;
    EXPECT_FALSE(ran) << ABody;
    EXPECT_EQ(x.Status(), 400) << ABody;
    EXPECT_EQ(x.Content(), "Invalid JSON") << ABody;
    // The 400 answer sets no content type, and no body object is left on the request.
    EXPECT_EQ(x.ContentType(), "") << ABody;
    EXPECT_EQ(x.Req().BodyObject(), nullptr) << ABody;
}

} // namespace

TEST(JsonBody, ParsesOnlyTheExactJsonMediaType)
{
    struct Row {
        std::string header;
        bool parsed;
    };
    // Only lowercase application/json is parsed, alone or with one charset parameter whose name
    // may be in any case; type case, extra parameters and other JSON-like types fall through.
    const Row rows[] = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {"application/json;charset=UTF-8", true},
        {"application/json; Charset=utf-8", true},
        {"Application/JSON", false},
        {"application/json; charset=utf-8; version=2", false},
        {"application/json; version=2", false},
        {"text/json", false},
        {"application/problem+json", false},
        {"text/plain", false},
        {"", false},
    };
    for (const Row& row : rows) {
        TJsonExchange x("POST", row.header, "{\"nome\":\"x\"}");
        bool ran = x.Run(JsonBody());
        EXPECT_TRUE(ran) << row.header;
        EXPECT_EQ(x.Status(), 200) << row.header;
        if (!row.parsed) {
            EXPECT_EQ(x.BodyValue(), nullptr) << row.header;
            // An unparsed body stays on the request as raw text.
            EXPECT_EQ(x.Req().Body(), "{\"nome\":\"x\"}") << row.header; // still there as text
            continue;
        }
        const auto* body = x.Req().Body<TJSONObject>();
        ASSERT_NE(body, nullptr) << row.header;
        ASSERT_EQ(body->Count(), 1u);
        EXPECT_EQ(body->GetValue("nome")->Value(), "x");
    }
}

TEST(JsonBody, OnlyPutPostAndPatchAreParsed)
{
    for (const char* method : {"PUT", "POST", "PATCH"}) {
        TJsonExchange x(method, "application/json", "{\"a\":1}");
        EXPECT_TRUE(x.Run(JsonBody()));
        EXPECT_NE(x.BodyValue(), nullptr) << method;
    }
    // Not even a malformed body stops the others.
    for (const char* method : {"GET", "DELETE", "HEAD", "OPTIONS"}) {
        // "{" would be a 400 on POST; on these methods it must pass through untouched with status
        // 200.
        for (const char* body : {"{\"a\":1}", "{"}) {
            TJsonExchange x(method, "application/json", body);
            EXPECT_TRUE(x.Run(JsonBody())) << method;
            EXPECT_EQ(x.BodyValue(), nullptr) << method;
            EXPECT_EQ(x.Status(), 200) << method;
        }
    }
}

TEST(JsonBody, BodiesThatDoNotParseAreAnswered400)
{
    ExpectInvalidJson("POST", "");
    ExpectInvalidJson("POST", "{\"ean\":\"789\"");
    // Text after a complete value fails the whole body.
    ExpectInvalidJson("POST", "{\"a\":1}x");
    ExpectInvalidJson("PUT", "1 ");
    ExpectInvalidJson("PATCH", "nul");
    // Balanced brackets 200 levels deep, still expected to be answered 400.
    ExpectInvalidJson("POST", std::string(200, '[') + std::string(200, ']'));
}

TEST(JsonBody, AnyKindOfValueIsStored)
{
    TJsonExchange arr("POST", "application/json", "[1,2]");
    ASSERT_TRUE(arr.Run(JsonBody()));
    ASSERT_NE(arr.BodyValue(), nullptr);
    EXPECT_EQ(arr.BodyValue()->Kind(), TJSONValue::TKind::Array);
    EXPECT_EQ(arr.BodyValue()->ToJSON(), "[1,2]");

    // Trailing white space after an object is accepted.
    TJsonExchange line("PUT", "application/json", "{\"ean\":\"1\"}\n"); // white space after an object
    ASSERT_TRUE(line.Run(JsonBody()));
    ASSERT_NE(line.Req().Body<TJSONObject>(), nullptr);

    TJsonExchange scalar("POST", "application/json", "\"text\"");
    ASSERT_TRUE(scalar.Run(JsonBody()));
    EXPECT_EQ(scalar.BodyValue()->Kind(), TJSONValue::TKind::String);
}

TEST(JsonBody, SecondRunOverTheSameRequestKeepsTheBodyParsedOnce)
{
    // A request without a route is walked twice; the root middleware parses its body the first
    // time only.
    TJsonExchange x("POST", "application/json", "{\"a\":1}");
    // JSONTextsParsed counts parses process-wide, so a rise of exactly one across two runs proves
    // the second run reused the stored object instead of parsing again.
    const uint64_t parsed = platform::JSONTextsParsed();
    ASSERT_TRUE(x.Run(JsonBody()));
    const platform::TObject* first = x.Req().BodyObject();
    ASSERT_TRUE(x.Run(JsonBody()));
    EXPECT_EQ(platform::JSONTextsParsed(), parsed + 1);
    ASSERT_NE(x.Req().Body<TJSONObject>(), nullptr);
    EXPECT_EQ(x.Req().BodyObject(), first);
    EXPECT_EQ(x.BodyValue()->ToJSON(), "{\"a\":1}");

    // Taken over by the response as content between the runs: it stays the request's body, one
    // object (freed once, by the request, as the request entry does it).
    TJsonExchange y("POST", "application/json", "{\"b\":2}");
    // The route hands the body object to the response as content; the second run must keep it as
    // the body rather than parse or free it.
    ASSERT_TRUE(y.Run(JsonBody(), [&] { y.Res().Content(y.Req().BodyObject()); }));
    ASSERT_TRUE(y.Run(JsonBody()));
    EXPECT_EQ(y.Res().Content(), y.Req().BodyObject());
    EXPECT_EQ(y.Content(), "{\"b\":2}");
    // Clearing the response content leaves the request as the object's only owner, so it is freed
    // once.
    y.Res().Content(nullptr);

    // A body object stored by another between the runs: the body is parsed again for the
    // second, and the other object is handed back to whoever stored it.
    TJsonExchange z("POST", "application/json", "{\"c\":3}");
    auto other = std::make_unique<platform::TJSONArray>();
    ASSERT_TRUE(z.Run(JsonBody(), [&] {
        // The route frees the parsed body itself and stores an array still owned by the
        // unique_ptr; the second run then parses anew and leaves that array to its owner.
        delete z.Req().BodyObject();
        z.Req().Body(other.get());
    }));
    ASSERT_TRUE(z.Run(JsonBody()));
    EXPECT_NE(z.Req().BodyObject(), other.get());
    EXPECT_EQ(z.BodyValue()->ToJSON(), "{\"c\":3}");
}

TEST(JsonBody, JsonContentIsWrittenCompactWithJsonContentType)
{
    TJsonExchange x("GET", "", "");
    x.Run(JsonBody(), [&] {
        auto* o = new TJSONObject;
        o->AddPair("Status", "404").AddPair("Status_Desc", "Registro n\xC3\xA3o encontrado a/b");
        x.Res().Send("ignored text").ContentType("text/plain");
        x.Res().Send(o).Status(404);
    });
    EXPECT_EQ(x.Content(), "{\"Status\":\"404\",\"Status_Desc\":\"Registro n\\u00E3o encontrado a\\/b\"}");
    EXPECT_EQ(x.ContentType(), "application/json; charset=UTF-8");
    EXPECT_EQ(x.Status(), 404);
}

TEST(JsonBody, ArraysAreWrittenTheSameWay)
{
    TJsonExchange x("GET", "", "");
    x.Run(JsonBody(), [&] {
        auto* a = new platform::TJSONArray;
        a->Add(std::make_unique<platform::TJSONString>("\xC3\xA9"));
        x.Res().Send(a);
    });
    EXPECT_EQ(x.Content(), "[\"\\u00E9\"]");
    EXPECT_EQ(x.ContentType(), "application/json; charset=UTF-8");
}

TEST(JsonBody, PlainAnswersAreLeftAlone)
{
    TJsonExchange x("GET", "", "");
    x.Run(JsonBody(), [&] { x.Res().Send("Sim").ContentType("text/plain").Status(202); });
    EXPECT_EQ(x.Content(), "Sim");
    EXPECT_EQ(x.ContentType(), "text/plain");
    EXPECT_EQ(x.Status(), 202);

    // A content object that is no JSON value is not written either.
    TJsonExchange y("GET", "", "");
    // A plain TObject is not a JSON value, so the text "t" stays and no content type is added.
    y.Run(JsonBody(), [&] { y.Res().Send("t").Content(new platform::TObject); });
    EXPECT_EQ(y.Content(), "t");
    EXPECT_EQ(y.ContentType(), "");
}

TEST(JsonBody, CharsetOfTheLatestCallServesEveryCopy)
{
    const testing_support::TFrameworkState restored; // the charset is process-wide
    // The charset argument sets the process-wide JsonCharset read when content is written, not a
    // value kept per callback.
    TRelayCallback first = JsonBody("ISO-8859-1");
    EXPECT_EQ(JsonCharset(), "ISO-8859-1");
    TJsonExchange x("GET", "", "");
    x.Run(first, [&] { x.Res().Send(new TJSONObject); });
    EXPECT_EQ(x.ContentType(), "application/json; charset=ISO-8859-1");
    EXPECT_EQ(x.Content(), "{}");

    TRelayCallback second = JsonBody("windows-1252");
    // After the second call, both callbacks write windows-1252, since each reads the shared
    // charset at write time.
    for (const TRelayCallback* cb : {&first, &second}) {
        TJsonExchange y("GET", "", "");
        y.Run(*cb, [&] { y.Res().Send(new TJSONObject); });
        EXPECT_EQ(y.ContentType(), "application/json; charset=windows-1252");
    }
    // A call without an argument puts the charset back to UTF-8.
    JsonBody();
    EXPECT_EQ(JsonCharset(), "UTF-8");
}

TEST(JsonBody, JsonContentIsWrittenAlsoWhenTheChainRaises)
{
    TJsonExchange x("GET", "", "");
    try {
        // The content is written even though the route throws, and the route's own exception
        // reaches the caller unchanged.
        x.Run(JsonBody(), [&] {
            auto* o = new TJSONObject;
            o->AddPair("id", "00000001");
            x.Res().Send(o);
            throw std::runtime_error("route failed");
        });
        FAIL() << "the route's error was swallowed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "route failed");
    }
    EXPECT_EQ(x.Content(), "{\"id\":\"00000001\"}");
    EXPECT_EQ(x.ContentType(), "application/json; charset=UTF-8");

    // The same for the quiet interruption of a later middleware.
    TJsonExchange y("GET", "", "");
    // A later middleware's ERelayCallbackInterrupted still lets the sent object be written as
    // "{}".
    EXPECT_THROW(y.Run(JsonBody(),
                       [&] {
                           y.Res().Send(new TJSONObject);
                           throw ERelayCallbackInterrupted("stop");
                       }),
                 ERelayCallbackInterrupted);
    EXPECT_EQ(y.Content(), "{}");
}
