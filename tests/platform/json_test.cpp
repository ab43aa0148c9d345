/*
 * Tests the JSON parser, value tree and writer. They check which texts parse as exactly one value,
 * how escapes, numbers and nesting depth are handled, and how values write back to compact text.
 * They also check how parsed trees are charged against one shared memory budget. Helpers build the
 * test texts: deep nesting, long quoted strings and repeated items. The JsonNumber fixture puts
 * the process locale back after each test, since number text follows LC_NUMERIC. The memory tests
 * compare JSONTreeMemoryHeld before and after, so every tree a test keeps must be freed before the
 * next comparison.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/exception.hpp"
#include "platform/json/json.hpp"
#include "platform/json/json_limits.hpp"
#include "support/process_state.hpp"

using namespace platform;
using TKind = TJSONValue::TKind;

namespace {

// The third argument is false, so a failed parse comes back as a null pointer rather than as a
// thrown Exception; the RaiseExc test shows the other setting.
std::unique_ptr<TJSONValue> Parse(std::string_view AText)
{
    return TJSONObject::ParseJSONValue(AText, false, false);
}

std::string Nested(size_t ADepth)
{
    // Depth 3 gives "[[[]]]": ADepth arrays, each nested in the one before.
    return std::string(ADepth, '[') + std::string(ADepth, ']');
}

// Made by appending: g++ 12 at -O3 takes a literal put in front of a long string for an
// overlapping copy (-Wrestrict).
std::string QuotedText(size_t ASize, char AChar)
{
    // For ASize 3 and 's' the result is the JSON string "sss", ASize + 2 bytes with its quotes.
    std::string text = "\"";
    text.append(ASize, AChar);
    text += '"';
    return text;
}

std::string ArrayOfOneString(size_t ASize, char AChar)
{
    // Wraps QuotedText in brackets, so the text is ASize + 4 bytes and the tree holds one string
    // of ASize characters.
    std::string text = "[";
    text += QuotedText(ASize, AChar);
    text += ']';
    return text;
}

// Number texts follow the process's locale, which the tests set and get back as they found it.
class JsonNumber : public testing_support::TRestoresPlatform {};

} // namespace

TEST(JsonParse, AcceptsExactlyOneValueEndingWithTheText)
{
    struct Row {
        std::string text;
        bool accepted;
    };
    // Acceptance is judged only by a non-null result. White space may come before any value, but
    // after a value only objects and arrays accept it; after a scalar it is refused. A leading
    // byte-order mark is refused as well.
    const Row rows[] = {
        {"{}", true},
        {"{\"a\":\"b\"}", true},
        {"[1,2]", true},
        {"{}\n", true},       // white space after an object
        {"[1] \r\n\t", true}, // ... or an array
        {" \n{}", true},      // white space before the value
        {" 1", true},
        {"\"a\"", true},
        {"1", true},
        {"-0.5e3", true},
        {"true", true},
        {"null", true},
        {"1 ", false}, // anything after a scalar, white space included
        {"\"a\"\n", false},
        {"true ", false},
        {"", false},
        {"   ", false},
        {"{", false},
        {"{\"a\":1", false},
        {"[1,2", false},
        {"nul", false},
        {"{} x", false},
        {"{}{}", false},
        {"1 2", false},
        {"[1,]", false}, // no trailing commas
        {"{'a':1}", false},
        {"/* c */ {}", false}, // no comments
        {"01", false},
        {"\"\\x\"", false},
        {"\"a\nb\"", false}, // raw control character inside a string
        {"\xEF\xBB\xBF{}", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Parse(row.text) != nullptr, row.accepted) << "text: [" << row.text << "]";
}

TEST(JsonParse, ValueKinds)
{
    auto v = Parse("[{\"a\":1},[],\"s\",2,true,false,null]");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->Kind(), TKind::Array);
    const auto& a = static_cast<const TJSONArray&>(*v);
    ASSERT_EQ(a.Count(), 7u);
    EXPECT_EQ(a.Items(0)->Kind(), TKind::Object);
    EXPECT_EQ(a.Items(1)->Kind(), TKind::Array);
    EXPECT_EQ(a.Items(2)->Kind(), TKind::String);
    EXPECT_EQ(a.Items(3)->Kind(), TKind::Number);
    EXPECT_EQ(a.Items(4)->Kind(), TKind::True);
    EXPECT_EQ(a.Items(5)->Kind(), TKind::False);
    EXPECT_EQ(a.Items(6)->Kind(), TKind::Null);
    // True and false are checked by dynamic type as well as by Kind, so each has its own class
    // rather than sharing one with a flag.
    EXPECT_NE(dynamic_cast<const TJSONTrue*>(a.Items(4)), nullptr);
    EXPECT_NE(dynamic_cast<const TJSONFalse*>(a.Items(5)), nullptr);
}

TEST(JsonParse, NestingDepthIsBounded)
{
    // The limit lies between 64 levels, which are accepted, and 65, which are refused.
    EXPECT_TRUE(Parse(Nested(64)));
    EXPECT_FALSE(Parse(Nested(65)));
    // A run of openers with nothing closed, and a balanced text far deeper than the limit, must
    // both come back refused.
    EXPECT_FALSE(Parse(std::string(100000, '[')));
    EXPECT_FALSE(Parse(Nested(100000)));
    std::string objects;
    // Objects count toward the same depth as arrays: 1000 objects, each holding the next under
    // "a", with the innermost holding 1.
    for (int i = 0; i < 1000; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(1000, '}');
    EXPECT_FALSE(Parse(objects));
}

TEST(JsonParse, RaiseExcGivesException)
{
    // With the third argument true, every refusal throws Exception, including trailing white space
    // after a scalar; a valid text still returns normally.
    EXPECT_THROW(TJSONObject::ParseJSONValue("{", false, true), Exception);
    EXPECT_THROW(TJSONObject::ParseJSONValue("", false, true), Exception);
    EXPECT_THROW(TJSONObject::ParseJSONValue("1 ", false, true), Exception);
    EXPECT_NO_THROW(TJSONObject::ParseJSONValue("{}", false, true));
}

TEST(JsonParse, ObjectsKeepEveryMemberInOrder)
{
    // Duplicate names are kept as separate pairs in text order. GetValue returns the first match
    // ("1", not "3"), and writing back reproduces all three pairs.
    auto v = Parse("{\"b\":1,\"a\":2,\"b\":3}");
    ASSERT_TRUE(v);
    const auto& o = static_cast<const TJSONObject&>(*v);
    ASSERT_EQ(o.Count(), 3u);
    EXPECT_EQ(o.Pairs(0).first, "b");
    EXPECT_EQ(o.Pairs(1).first, "a");
    EXPECT_EQ(o.Pairs(2).first, "b");
    EXPECT_EQ(o.GetValue("b")->Value(), "1"); // the first of the duplicates
    EXPECT_EQ(o.GetValue("B"), nullptr);      // names are case-sensitive
    EXPECT_EQ(o.ToJSON(), "{\"b\":1,\"a\":2,\"b\":3}");
}

TEST(JsonParse, EscapesAreResolved)
{
    struct Row {
        std::string text;
        std::string value;
    };
    const Row rows[] = {
        {"\"a\\/b\"", "a/b"},
        {"\"\\\"\\\\\\b\\f\\n\\r\\t\"", "\"\\\b\f\n\r\t"},
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\u00E9\"", "\xC3\xA9"},
        {"\"\\u20AC\"", "\xE2\x82\xAC"},
        {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"}, // surrogate pair
        {"\"\\u0000\"", std::string(1, '\0')},
        {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
    };
    for (const Row& row : rows) {
        auto v = Parse(row.text);
        ASSERT_TRUE(v) << row.text;
        EXPECT_EQ(v->Value(), row.value) << row.text;
    }
    // Escaped names too.
    auto o = Parse("{\"n\\u00e3o\":\"x\"}");
    ASSERT_TRUE(o);
    EXPECT_NE(static_cast<const TJSONObject&>(*o).GetValue("n\xC3\xA3o"), nullptr);
}

TEST(JsonParse, LoneSurrogatesAreRejected)
{
    // A lone surrogate encodes no character; such a body is not valid text.
    EXPECT_FALSE(Parse("\"\\uD83D\""));
    // The refused cases are: a high surrogate followed by a plain character, a low surrogate
    // alone, a high surrogate followed by a non-surrogate escape, and a surrogate written directly
    // as UTF-8 bytes.
    EXPECT_FALSE(Parse("\"\\uD83Dx\""));
    EXPECT_FALSE(Parse("\"\\uDE00\""));
    EXPECT_FALSE(Parse("\"\\uD83D\\u0041\""));
    EXPECT_FALSE(Parse("\"\xED\xA0\x80\"")); // surrogate encoded as UTF-8
}

TEST(JsonParse, LongStringsAndNumbersSplitAcrossParts)
{
    // A 100000-character string and a 5000-digit number must come back whole, byte for byte.
    std::string big(100000, 'x');
    auto v = Parse("[\"" + big + "\",\"k\"]");
    ASSERT_TRUE(v);
    EXPECT_EQ(static_cast<const TJSONArray&>(*v).Items(0)->Value(), big);
    std::string digits(5000, '7');
    auto n = Parse(digits);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->Value(), digits);
}

TEST_F(JsonNumber, ValueText)
{
    // The "C" locale makes '.' the decimal separator here; the fixture restores the earlier locale
    // afterwards.
    std::setlocale(LC_NUMERIC, "C");
    struct Row {
        std::string text;
        std::string value;
    };
    // Text with only digits keeps its digits as given, even with leading zeros or beyond 64 bits,
    // and "-0" stays "-0". Text with a fraction or exponent is reformatted to 15 significant
    // digits with trailing zeros dropped. Those values use an "E" exponent from 1e15 up and below
    // 1e-4. For example, 3.141592653589793 becomes 3.14159265358979, 123456789012345.6 rounds to
    // 123456789012346, 0.0001 stays as it is, 0.00001 becomes 1E-5 and -0.0 becomes 0.
    const Row rows[] = {
        {"0", "0"},
        {"-0", "-0"},
        {"42", "42"},
        {"-7", "-7"},
        {"00123", "00123"}, // made from text: the digits as given
        {"18446744073709551616", "18446744073709551616"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"1.5", "1.5"},
        {"1.50", "1.5"},
        {"2.0", "2"},
        {"-0.0", "0"},
        {"0.1", "0.1"},
        {"0.30000000000000004", "0.3"},
        {"3.14159265358979", "3.14159265358979"},
        {"3.141592653589793", "3.14159265358979"},
        {"1e2", "100"},
        {"1E2", "100"},
        {"1e20", "1E20"},
        {"1e15", "1E15"},
        {"1e14", "100000000000000"},
        {"123456789012345.6", "123456789012346"},
        {"1.5e-7", "1.5E-7"},
        {"0.0001", "0.0001"},
        {"0.00001", "1E-5"},
        {"-2.5e-10", "-2.5E-10"},
        {"1.23456789012345678e300", "1.23456789012346E300"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TJSONNumber(row.text).Value(), row.value) << row.text;
}

TEST_F(JsonNumber, ParsedNumbersKeepTheirText)
{
    // ToJSON writes each number's original text (1.50, 1e2), while Value gives the reformatted
    // form.
    auto v = Parse("[1.50,1e2,-0,12345678901234567890]");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->ToJSON(), "[1.50,1e2,-0,12345678901234567890]");
    const auto& a = static_cast<const TJSONArray&>(*v);
    EXPECT_EQ(a.Items(0)->Value(), "1.5");
    EXPECT_EQ(a.Items(3)->Value(), "12345678901234567890");
}

// A locale with a decimal comma: an installed one, or one compiled into a private folder.
bool UseCommaLocale()
{
    // Installed comma-decimal locales are tried first. Failing that, localedef compiles pt_BR into
    // a folder under MIROVANDEL_BINARY_DIR. If that command fails, the function returns false and
    // the test skips.
    if (std::setlocale(LC_NUMERIC, "pt_BR.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        return true;
    const std::string dir = std::string(MIROVANDEL_BINARY_DIR) + "/test-locales";
    const std::string cmd = "mkdir -p '" + dir + "' && localedef -i pt_BR -f UTF-8 '" + dir +
                            "/pt_BR.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return false;
    ::setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "pt_BR.UTF-8") != nullptr;
}

TEST_F(JsonNumber, DecimalSeparatorFollowsLocale)
{
    if (!UseCommaLocale())
        GTEST_SKIP() << "no locale with a decimal comma available";
    // Value uses the locale's decimal separator, which integers never show; ToJSON keeps '.' so
    // the output stays valid JSON.
    EXPECT_EQ(TJSONNumber("1.5").Value(), "1,5");
    EXPECT_EQ(TJSONNumber("1.5e-7").Value(), "1,5E-7");
    EXPECT_EQ(TJSONNumber("15").Value(), "15");
    EXPECT_EQ(TJSONNumber("1.5").ToJSON(), "1.5"); // the JSON text is not localised
    // Restoring "C" here means a later number test in the same fixture does not start with a
    // comma.
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(JsonNumber, MadeFromValues)
{
    EXPECT_EQ(TJSONNumber(int64_t{-1}).ToJSON(), "-1");
    EXPECT_EQ(TJSONNumber(int64_t{7}).Value(), "7");
    EXPECT_EQ(TJSONNumber(0.5).ToJSON(), "0.5");
    EXPECT_EQ(TJSONNumber(std::nan("")).ToJSON(), "null"); // JSON has no NaN or infinity
    EXPECT_EQ(TJSONNumber(HUGE_VAL).ToJSON(), "null");
    // 1e300 written in exponent form must parse back as a number, so the writer's exponent output
    // is valid JSON.
    auto back = Parse(TJSONNumber(1e300).ToJSON());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Kind(), TKind::Number);
}

TEST(JsonValue, TextValues)
{
    // The literals give their keyword as Value, a string gives its decoded content, and objects
    // and arrays give an empty string.
    EXPECT_EQ(Parse("true")->Value(), "true");
    EXPECT_EQ(Parse("false")->Value(), "false");
    EXPECT_EQ(Parse("null")->Value(), "null");
    EXPECT_EQ(Parse("{\"a\":1}")->Value(), "");
    EXPECT_EQ(Parse("[1]")->Value(), "");
    EXPECT_EQ(Parse("\"x y\"")->Value(), "x y");
}

TEST(JsonWriter, StringEscapes)
{
    struct Row {
        std::string value;
        std::string json;
    };
    const Row rows[] = {
        {"a/b", "\"a\\/b\""},
        {"\"", "\"\\\"\""},
        {"\\", "\"\\\\\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string(1, '\0'), "\"\\u0000\""},
        {"\x01\x1F", "\"\\u0001\\u001F\""},
        {"\x0B", "\"\\u000B\""},
        {"\x7F", "\"\x7F\""}, // 127 unchanged
        {" ~", "\" ~\""},
        {"\xC2\x80", "\"\\u0080\""},
        {"\xC3\xA9", "\"\\u00E9\""},
        {"\xE2\x82\xAC", "\"\\u20AC\""},
        {"\xEF\xBF\xBF", "\"\\uFFFF\""},
        {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""}, // outside the basic plane: two escapes
        {"\xFF", "\"\\uFFFD\""},                    // not UTF-8: replacement character
        {"\xC3", "\"\\uFFFD\""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TJSONString(row.value).ToJSON(), row.json) << row.json;
}

TEST(JsonWriter, CompactMembersInOrderWithEscapedNames)
{
    TJSONObject o;
    // AddPair returns the object, so calls chain. A plain text value becomes a JSON string ("404"
    // in quotes), while a TJSONNumber child writes bare. Output is compact, with members in
    // insertion order, and Clone must write the same text.
    o.AddPair("Status", "404").AddPair("Status_Desc", "n\xC3\xA3o encontrado");
    o.AddPair("a/b", std::make_unique<TJSONNumber>(int64_t{1}));
    auto arr = std::make_unique<TJSONArray>();
    arr->Add(std::make_unique<TJSONTrue>()).Add(std::make_unique<TJSONNull>()).Add(std::make_unique<TJSONObject>());
    o.AddPair("l", std::move(arr));
    const std::string expected =
        "{\"Status\":\"404\",\"Status_Desc\":\"n\\u00E3o encontrado\",\"a\\/b\":1,\"l\":[true,null,{}]}";
    EXPECT_EQ(o.ToJSON(), expected);
    EXPECT_EQ(o.Clone()->ToJSON(), expected);
}

TEST(JsonWriter, ParsedTextWritesBackCompact)
{
    // White space between tokens is dropped, and escapes are written again in the writer's form
    // (uppercase hex) rather than as they were given.
    auto v = Parse(" { \"a\" : [ 1 , \"\\u00e9\" , { } ] , \"b\" : false }\n");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->ToJSON(), "{\"a\":[1,\"\\u00E9\",{}],\"b\":false}");
}

namespace {

std::string Repeated(const std::string& AOpen, const std::string& AItem, size_t ACount, const std::string& AClose)
{
    // For ("[", "0", 3, "]") the result is "[0,0,0]"; a count of 0 gives just AOpen followed by
    // AClose.
    std::string text = AOpen;
    for (size_t i = 0; i < ACount; ++i) {
        if (i)
            text += ',';
        text += AItem;
    }
    return text + AClose;
}

} // namespace

TEST(JsonParse, ATreeMayTakeEightTimesItsText)
{
    struct Row {
        const char* What;
        std::string Text;
        TJSONParseError Error;
    };
    // Texts with many small values are refused as TooLarge even when short; 20000 zeros make only
    // about 40 KB of text. One string of over a megabyte is accepted, and commas or escaped quotes
    // inside a string do not count as items. 100000 bare commas give TooLarge rather than
    // Malformed.
    const Row rows[] = {
        {"many small numbers", Repeated("[", "0", 100000, "]"), TJSONParseError::TooLarge},
        {"many small numbers in a short text", Repeated("[", "0", 20000, "]"), TJSONParseError::TooLarge},
        {"many commas, not a value", std::string(100000, ','), TJSONParseError::TooLarge},
        {"commas inside a string", ArrayOfOneString(1 << 20, ','), TJSONParseError::None},
        {"escaped quotes and commas inside a string", Repeated("[\"", "\\\"", 300000, "\"]"), TJSONParseError::None},
        {"many empty arrays", Repeated("[", "[]", 100000, "]"), TJSONParseError::TooLarge},
        {"many members", Repeated("{", "\"a\":0", 50000, "}"), TJSONParseError::TooLarge},
        {"many short strings", Repeated("[", "\"ab\"", 50000, "]"), TJSONParseError::TooLarge},
        {"one long string", ArrayOfOneString(1 << 20, 'a'), TJSONParseError::None},
        {"a few numbers", "[0,0,0]", TJSONParseError::None},
        {"a product",
         R"({"ean":"7891000100103","nome":"Produto de teste","ncm":"04029900","cest":"1700700","um":"UN"})",
         TJSONParseError::None},
        {"malformed", "[0,", TJSONParseError::Malformed},
    };
    const size_t held = JSONTreeMemoryHeld();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.What);
        // The error starts as Malformed, so the check proves ParseJSONBody writes it on every
        // path, including None on success.
        TJSONParseError error = TJSONParseError::Malformed;
        auto value = ParseJSONBody(row.Text, error);
        EXPECT_EQ(error, row.Error);
        EXPECT_EQ(value != nullptr, row.Error == TJSONParseError::None);
        value.reset();
        // The shared budget returns to its starting figure after every row, whether the tree was
        // refused or freed.
        EXPECT_EQ(JSONTreeMemoryHeld(), held); // a refused tree, or a freed one, holds nothing
    }
    // ParseJSONValue applies the same size refusal: it throws with the flag set and returns null
    // without it.
    EXPECT_THROW(TJSONObject::ParseJSONValue(rows[0].Text, false, true), Exception);
    EXPECT_EQ(Parse(rows[0].Text), nullptr);
}

TEST(JsonParse, ALargeTreeHoldsItsShareUntilItIsFreed)
{
    const size_t held = JSONTreeMemoryHeld();
    TJSONParseError error = TJSONParseError::None;
    auto value = ParseJSONBody("{\"a\":\"" + std::string(4 << 20, 'a') + "\"}", error);
    ASSERT_TRUE(value);
    // A 4 MiB string must raise the held figure by at least 4 MiB less KMinJsonTreeBytes and by no
    // more than 5 MiB.
    EXPECT_GE(JSONTreeMemoryHeld(), held + (4 << 20) - limits::KMinJsonTreeBytes);
    EXPECT_LE(JSONTreeMemoryHeld(), held + (5 << 20));
    // The root is the parsed kind as any other.
    auto* object = dynamic_cast<TJSONObject*>(value.get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ClassName(), "TJSONObject");
    EXPECT_EQ(object->GetValue("a")->Value().size(), 4u << 20);
    // Freeing through a TObject pointer must still hand the tree's share back to the budget.
    std::unique_ptr<TObject> owner(value.release()); // freed as a request frees its body
    owner.reset();
    EXPECT_EQ(JSONTreeMemoryHeld(), held);
    // A small tree takes nothing of the shared budget.
    auto small = ParseJSONBody("[1,2,3]", error);
    ASSERT_TRUE(small);
    EXPECT_EQ(JSONTreeMemoryHeld(), held);
}

TEST(JsonParse, WhenTheTreesTogetherHaveNoRoomALargeOneIsRefusedAndASmallOneNot)
{
    std::vector<std::unique_ptr<TJSONValue>> held;
    TJSONParseError error = TJSONParseError::None;
    // Spent to the last quarter megabyte, or nearly.
    for (size_t size : {size_t{7} << 20, size_t{1} << 20, size_t{256} << 10}) {
        for (int i = 0; i < 100; ++i) {
            auto value = ParseJSONBody(QuotedText(size, 's'), error);
            if (!value)
                break;
            held.push_back(std::move(value));
        }
        EXPECT_EQ(error, TJSONParseError::Busy);
    }
    // Filling ends within two 256 KiB steps of KMaxJsonTreeMemory.
    EXPECT_GE(JSONTreeMemoryHeld(), limits::KMaxJsonTreeMemory - (256u << 10) * 2);
    EXPECT_EQ(ParseJSONBody(ArrayOfOneString(1 << 20, 'x'), error), nullptr);
    EXPECT_EQ(error, TJSONParseError::Busy);
    // While the budget is full, a large text is refused as Busy but a small object is still
    // accepted.
    EXPECT_NE(ParseJSONBody(R"({"ean":"1","nome":"x"})", error), nullptr);
    held.clear();
    // This expects exactly 0, so no other tree may hold budget when this test runs; once the kept
    // trees are freed, the 1 MiB text is accepted again.
    EXPECT_EQ(JSONTreeMemoryHeld(), 0u);
    EXPECT_NE(ParseJSONBody(ArrayOfOneString(1 << 20, 'x'), error), nullptr);
}
