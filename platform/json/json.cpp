#include "platform/json/json.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include <boost/json/basic_parser_impl.hpp>

#include "platform/base/exception.hpp"
#include "platform/base/process_tuning.hpp"
#include "platform/json/json_limits.hpp"

namespace platform {

namespace {

const char* const KHexDigits = "0123456789ABCDEF";

void AppendUnicodeEscape(std::string& AOut, unsigned AUnit)
{
    AOut += "\\u";
    AOut += KHexDigits[(AUnit >> 12) & 0xF];
    AOut += KHexDigits[(AUnit >> 8) & 0xF];
    AOut += KHexDigits[(AUnit >> 4) & 0xF];
    AOut += KHexDigits[AUnit & 0xF];
}

// Decodes one UTF-8 sequence at AText[AIndex], advancing AIndex. A malformed sequence gives
// U+FFFD for its first byte, so text that did not come from the parser still writes as
// plain ASCII.
char32_t NextCodePoint(std::string_view AText, size_t& AIndex)
{
    const auto b0 = static_cast<unsigned char>(AText[AIndex]);
    size_t len;
    char32_t cp;
    if (b0 < 0x80) {
        ++AIndex;
        return b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++AIndex;
        return 0xFFFD;
    }
    if (AIndex + len > AText.size()) {
        ++AIndex;
        return 0xFFFD;
    }
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(AText[AIndex + i]);
        if ((b & 0xC0) != 0x80) {
            ++AIndex;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, encoded surrogates and values past U+10FFFF are not characters.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++AIndex;
        return 0xFFFD;
    }
    AIndex += len;
    return cp;
}

bool IsWhiteSpace(char AChar) noexcept
{
    return AChar == ' ' || AChar == '\t' || AChar == '\n' || AChar == '\r';
}

// Where the trees of parsed texts are counted (see ParseJSONBody).
std::atomic<size_t> GTreeHeld{0};
std::atomic<uint64_t> GTextsParsed{0};

// What one tree holds of the shared budget (limits::KMaxJsonTreeMemory); given back when it goes.
class TTreeCharge {
public:
    TTreeCharge() = default;
    TTreeCharge(const TTreeCharge&) = delete;
    TTreeCharge& operator=(const TTreeCharge&) = delete;
    TTreeCharge& operator=(TTreeCharge&& AOther) noexcept
    {
        if (this != &AOther) {
            GiveBack(FBytes);
            FBytes = std::exchange(AOther.FBytes, 0);
        }
        return *this;
    }
    ~TTreeCharge()
    {
        if (FBytes > 0) {
            GiveBack(FBytes);
            ReleaseFreedMemory(); // the tree it counted was a large one, and is gone
        }
    }

    size_t Bytes() const noexcept { return FBytes; }
    // False when the budget has not ABytes more.
    bool Take(size_t ABytes) noexcept
    {
        size_t held = GTreeHeld.load();
        do {
            if (held + ABytes > limits::KMaxJsonTreeMemory)
                return false;
        } while (!GTreeHeld.compare_exchange_weak(held, held + ABytes));
        FBytes += ABytes;
        return true;
    }
    // Holds ABytes at most from here on.
    void TrimTo(size_t ABytes) noexcept
    {
        if (ABytes < FBytes)
            GiveBack(FBytes - ABytes);
    }

private:
    void GiveBack(size_t ABytes) noexcept
    {
        if (ABytes == 0)
            return;
        GTreeHeld.fetch_sub(ABytes);
        FBytes -= ABytes;
    }

    size_t FBytes = 0;
};

// The root of a parsed tree: the value itself, with its charge, given back once the tree is
// freed (the charge is the first base, so it is destroyed after the value).
struct TRootCharge {
    TTreeCharge Charge;
};

template <class T>
class TChargedRoot final : public TRootCharge, public T {
public:
    using T::T;
    std::string ClassName() const override { return TObject::ClassNameOf(typeid(T)); }
};

// Bytes the allocator takes for a block of ABytes (glibc: a header of 8 bytes, 16-byte steps,
// 32 at least).
constexpr size_t BlockBytes(size_t ABytes) noexcept
{
    return std::max<size_t>(32, (ABytes + 8 + 15) & ~size_t{15});
}

// The heap block a string holds beyond the string object (none while short enough to be kept
// inside it).
size_t TextBytes(const std::string& AText) noexcept
{
    return AText.capacity() > std::string().capacity() ? BlockBytes(AText.capacity() + 1) : 0;
}

// Builds the value tree from the parser's events, counting what it allocates against its bound
// and the shared budget. Containers under construction are kept on an explicit stack with their
// items; a finished value goes into the container on top, or becomes the root.
class TTreeBuilder {
public:
    // The parser's limits, under the names it looks for.
    // NOLINTBEGIN(readability-identifier-naming)
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    // NOLINTEND(readability-identifier-naming)

    TTreeBuilder(size_t ABound, size_t AUsed)
        : FBound(ABound), FUsed(AUsed), FCounted(std::min(ABound, limits::KMinJsonTreeBytes))
    {
    }

    std::unique_ptr<TJSONValue> Root;
    TJSONParseError Error = TJSONParseError::None;

    // The root, holding what the tree takes of the budget.
    std::unique_ptr<TJSONValue> TakeRoot()
    {
        if (FRootCharge) {
            FCharge.TrimTo(FUsed > limits::KMinJsonTreeBytes ? FUsed - limits::KMinJsonTreeBytes : 0);
            *FRootCharge = std::move(FCharge);
        }
        return std::move(Root);
    }

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }

    bool on_array_begin(boost::json::error_code&)
    {
        FStack.push_back({true, {}, {}, {}});
        return true;
    }
    bool on_array_end(std::size_t, boost::json::error_code& AError) { return Pop(AError); }

    bool on_object_begin(boost::json::error_code&)
    {
        FStack.push_back({false, {}, {}, {}});
        return true;
    }
    bool on_object_end(std::size_t, boost::json::error_code& AError) { return Pop(AError); }

    bool on_string_part(boost::json::string_view AText, std::size_t, boost::json::error_code&)
    {
        FText.append(AText.data(), AText.size());
        return true;
    }
    bool on_string(boost::json::string_view AText, std::size_t, boost::json::error_code& AError)
    {
        std::string text = TakeText(AText);
        if (!Count(TextBytes(text), AError))
            return false;
        return Put(New<TJSONString>(AError, std::move(text)), AError);
    }

    bool on_key_part(boost::json::string_view AText, std::size_t, boost::json::error_code&)
    {
        FText.append(AText.data(), AText.size());
        return true;
    }
    bool on_key(boost::json::string_view AText, std::size_t, boost::json::error_code& AError)
    {
        FStack.back().Key = TakeText(AText);
        return Count(TextBytes(FStack.back().Key), AError);
    }

    bool on_number_part(boost::json::string_view AText, boost::json::error_code&)
    {
        FText.append(AText.data(), AText.size());
        return true;
    }
    bool on_int64(int64_t, boost::json::string_view AText, boost::json::error_code& AError)
    {
        return Number(AText, AError);
    }
    bool on_uint64(uint64_t, boost::json::string_view AText, boost::json::error_code& AError)
    {
        return Number(AText, AError);
    }
    bool on_double(double, boost::json::string_view AText, boost::json::error_code& AError)
    {
        return Number(AText, AError);
    }

    bool on_bool(bool AValue, boost::json::error_code& AError)
    {
        if (AValue)
            return Put(New<TJSONTrue>(AError), AError);
        return Put(New<TJSONFalse>(AError), AError);
    }
    bool on_null(boost::json::error_code& AError) { return Put(New<TJSONNull>(AError), AError); }

    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

private:
    struct TFrame {
        bool IsArray;
        std::vector<std::unique_ptr<TJSONValue>> Items; // an array's
        std::vector<TJSONObject::TPair> Pairs;          // an object's
        std::string Key;                                // name of the member whose value comes next
    };

    // Counts a block of ABytes as the allocator lays it out: false (and the parse stops) past
    // the bound or when the shared budget has no room for it.
    bool Count(size_t ABytes, boost::json::error_code& AError)
    {
        FUsed += ABytes;
        return FUsed <= FCounted || CountMore(AError);
    }

    // Past what is counted already: within the bound, and the budget's share for it.
    bool CountMore(boost::json::error_code& AError)
    {
        if (FUsed > FBound) {
            Error = TJSONParseError::TooLarge;
            AError = boost::json::error::exception;
            return false;
        }
        // Past the share every tree may take, from the shared budget: a piece at a time.
        const size_t beyond = FUsed > limits::KMinJsonTreeBytes ? FUsed - limits::KMinJsonTreeBytes : 0;
        if (beyond > FCharge.Bytes()) {
            constexpr size_t KPiece = 256 * 1024;
            const size_t most = FBound - limits::KMinJsonTreeBytes;
            const size_t want = std::max(beyond, std::min(FCharge.Bytes() + KPiece, most)) - FCharge.Bytes();
            if (!FCharge.Take(want)) {
                Error = TJSONParseError::Busy;
                AError = boost::json::error::exception;
                return false;
            }
        }
        FCounted = std::min(FBound, limits::KMinJsonTreeBytes + FCharge.Bytes());
        return true;
    }

    // A new value (the root when nothing is open), counted; null when past the bound.
    template <class T, class... TArgs>
    std::unique_ptr<TJSONValue> New(boost::json::error_code& AError, TArgs&&... AArgs)
    {
        if (!FStack.empty()) {
            if (!Count(BlockBytes(sizeof(T)), AError))
                return nullptr;
            return std::make_unique<T>(std::forward<TArgs>(AArgs)...);
        }
        if (!Count(BlockBytes(sizeof(TChargedRoot<T>)), AError))
            return nullptr;
        auto root = std::make_unique<TChargedRoot<T>>(std::forward<TArgs>(AArgs)...);
        FRootCharge = &root->Charge;
        return root;
    }

    // The text of a string, key or number: its parts so far and its last (most come whole).
    std::string TakeText(boost::json::string_view ALast)
    {
        if (FText.empty())
            return std::string(ALast.data(), ALast.size());
        FText.append(ALast.data(), ALast.size());
        std::string s = std::move(FText);
        FText.clear();
        return s;
    }

    bool Number(boost::json::string_view AText, boost::json::error_code& AError)
    {
        std::string text = TakeText(AText);
        if (!Count(TextBytes(text), AError))
            return false;
        return Put(New<TJSONNumber>(AError, std::move(text)), AError);
    }

    // Room in AItems for one more: grown here (to twice its size, 4 at first), and counted.
    template <class TItem>
    bool Grow(std::vector<TItem>& AItems, boost::json::error_code& AError)
    {
        if (AItems.size() < AItems.capacity())
            return true;
        const size_t grown = std::max<size_t>(4, 2 * AItems.capacity());
        if (!Count(BlockBytes(grown * sizeof(TItem)), AError))
            return false;
        if (AItems.capacity() > 0)
            FUsed -= BlockBytes(AItems.capacity() * sizeof(TItem)); // the old block is freed
        AItems.reserve(grown);
        return true;
    }

    bool Put(std::unique_ptr<TJSONValue> AValue, boost::json::error_code& AError)
    {
        if (!AValue)
            return false;
        if (FStack.empty()) {
            Root = std::move(AValue);
            return true;
        }
        TFrame& top = FStack.back();
        if (top.IsArray) {
            if (!Grow(top.Items, AError))
                return false;
            top.Items.push_back(std::move(AValue));
        } else {
            if (!Grow(top.Pairs, AError))
                return false;
            top.Pairs.emplace_back(std::move(top.Key), std::move(AValue));
        }
        return true;
    }

    bool Pop(boost::json::error_code& AError)
    {
        TFrame done = std::move(FStack.back());
        FStack.pop_back();
        if (done.IsArray)
            return Put(New<TJSONArray>(AError, std::move(done.Items)), AError);
        return Put(New<TJSONObject>(AError, std::move(done.Pairs)), AError);
    }

    const size_t FBound;
    size_t FUsed;
    size_t FCounted; // what FUsed may reach before the bound and the budget are asked again
    TTreeCharge FCharge;
    TTreeCharge* FRootCharge = nullptr;
    std::vector<TFrame> FStack;
    std::string FText;
};

} // namespace

// --- writer ---

void AppendJSONString(std::string& AOut, std::string_view AText)
{
    AOut += '"';
    size_t i = 0;
    while (i < AText.size()) {
        const char c = AText[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            char32_t cp = NextCodePoint(AText, i);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                AppendUnicodeEscape(AOut, 0xD800 + static_cast<unsigned>(cp >> 10));
                AppendUnicodeEscape(AOut, 0xDC00 + static_cast<unsigned>(cp & 0x3FF));
            } else {
                AppendUnicodeEscape(AOut, static_cast<unsigned>(cp));
            }
            continue;
        }
        ++i;
        switch (c) {
        case '"': AOut += "\\\""; break;
        case '\\': AOut += "\\\\"; break;
        case '/': AOut += "\\/"; break;
        case '\b': AOut += "\\b"; break;
        case '\t': AOut += "\\t"; break;
        case '\n': AOut += "\\n"; break;
        case '\f': AOut += "\\f"; break;
        case '\r': AOut += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                AppendUnicodeEscape(AOut, static_cast<unsigned char>(c));
            else
                AOut += c; // printable ASCII, 127 included
        }
    }
    AOut += '"';
}

std::string TJSONValue::ToJSON() const
{
    std::string out;
    WriteJSON(out);
    return out;
}

void TJSONString::WriteJSON(std::string& AOut) const
{
    AppendJSONString(AOut, FValue);
}
std::unique_ptr<TJSONValue> TJSONString::Clone() const
{
    return std::make_unique<TJSONString>(FValue);
}

// --- numbers ---

TJSONNumber::TJSONNumber(std::string AText) : FText(std::move(AText)) {}

TJSONNumber::TJSONNumber(int64_t AValue) : FText(std::to_string(AValue)) {}

TJSONNumber::TJSONNumber(double AValue)
{
    if (!std::isfinite(AValue)) {
        FText = "null"; // JSON has no form for infinities or NaN
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, AValue); // shortest text that reads back the same
    FText.assign(buf, res.ptr);
}

std::string TJSONNumber::Value() const
{
    if (FText.find_first_of(".eE") == std::string::npos)
        return FText; // a whole number: its digits as written, however many

    double d = 0;
    auto res = std::from_chars(FText.data(), FText.data() + FText.size(), d);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large gives an infinity, too small zero, as the float conversion would.
        const size_t e = FText.find_first_of("eE");
        const bool tiny = e != std::string::npos && FText.find('-', e) != std::string::npos;
        if (tiny)
            return "0";
        return FText[0] == '-' ? "-INF" : "INF";
    }
    if (res.ec != std::errc())
        return FText;
    if (d == 0)
        return "0";

    // General format with 15 significant digits: plain unless the exponent (in d.ddd form) is
    // below -4 or 15 and more, then scientific; trailing zeros dropped; the exponent without
    // "+" and leading zeros ("1E20", "1.5E-7").
    char buf[64];
    auto out = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    std::string s(buf, out.ptr);
    const size_t e = s.find('e');
    if (e != std::string::npos) {
        std::string mantissa = s.substr(0, e);
        std::string_view exp = std::string_view(s).substr(e + 1);
        bool negative = false;
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
            negative = exp[0] == '-';
            exp.remove_prefix(1);
        }
        while (exp.size() > 1 && exp[0] == '0')
            exp.remove_prefix(1);
        s = mantissa + "E" + (negative ? "-" : "") + std::string(exp);
    }
    const size_t dot = s.find('.');
    if (dot != std::string::npos) {
        const lconv* lc = std::localeconv();
        const char* sep = lc && lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".";
        s.replace(dot, 1, sep);
    }
    return s;
}

void TJSONNumber::WriteJSON(std::string& AOut) const
{
    AOut += FText;
}
std::unique_ptr<TJSONValue> TJSONNumber::Clone() const
{
    return std::make_unique<TJSONNumber>(FText);
}

// --- literals ---

void TJSONBool::WriteJSON(std::string& AOut) const
{
    AOut += FValue ? "true" : "false";
}
std::unique_ptr<TJSONValue> TJSONBool::Clone() const
{
    if (FValue)
        return std::make_unique<TJSONTrue>();
    return std::make_unique<TJSONFalse>();
}

void TJSONNull::WriteJSON(std::string& AOut) const
{
    AOut += "null";
}
std::unique_ptr<TJSONValue> TJSONNull::Clone() const
{
    return std::make_unique<TJSONNull>();
}

// --- containers ---

namespace {

// An item or pair value; a missing one writes as null.
void WriteValue(std::string& AOut, const std::unique_ptr<TJSONValue>& AValue)
{
    if (AValue)
        AValue->WriteJSON(AOut);
    else
        AOut += "null";
}

std::unique_ptr<TJSONValue> CloneValue(const std::unique_ptr<TJSONValue>& AValue)
{
    return AValue ? AValue->Clone() : nullptr;
}

} // namespace

TJSONArray& TJSONArray::Add(std::unique_ptr<TJSONValue> AValue)
{
    FItems.push_back(std::move(AValue));
    return *this;
}

void TJSONArray::WriteJSON(std::string& AOut) const
{
    AOut += '[';
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (i)
            AOut += ',';
        WriteValue(AOut, FItems[i]);
    }
    AOut += ']';
}

std::unique_ptr<TJSONValue> TJSONArray::Clone() const
{
    auto copy = std::make_unique<TJSONArray>();
    for (const auto& item : FItems)
        copy->Add(CloneValue(item));
    return copy;
}

TJSONObject& TJSONObject::AddPair(std::string AName, std::unique_ptr<TJSONValue> AValue)
{
    FPairs.emplace_back(std::move(AName), std::move(AValue));
    return *this;
}

TJSONObject& TJSONObject::AddPair(std::string AName, std::string AValue)
{
    return AddPair(std::move(AName), std::make_unique<TJSONString>(std::move(AValue)));
}

const TJSONValue* TJSONObject::GetValue(std::string_view AName) const noexcept
{
    for (const auto& pair : FPairs)
        if (pair.first == AName)
            return pair.second.get();
    return nullptr;
}

void TJSONObject::WriteJSON(std::string& AOut) const
{
    AOut += '{';
    for (size_t i = 0; i < FPairs.size(); ++i) {
        if (i)
            AOut += ',';
        AppendJSONString(AOut, FPairs[i].first);
        AOut += ':';
        WriteValue(AOut, FPairs[i].second);
    }
    AOut += '}';
}

std::unique_ptr<TJSONValue> TJSONObject::Clone() const
{
    auto copy = std::make_unique<TJSONObject>();
    for (const auto& pair : FPairs)
        copy->AddPair(pair.first, CloneValue(pair.second));
    return copy;
}

// --- parser ---

namespace {

// Whether the tree of AText would take more than ABound by what it takes at the least: every
// comma outside a string separates two values, each a node and a place in its container, and
// every colon outside a string makes a member, whose place holds its name as well. Only read
// through, never built, and only as far as it takes to tell.
bool LeastTreePasses(std::string_view AText, size_t ABound) noexcept
{
    constexpr size_t KLeastValue = BlockBytes(sizeof(TJSONNull)) + sizeof(std::unique_ptr<TJSONValue>);
    constexpr size_t KLeastName = sizeof(TJSONObject::TPair) - sizeof(std::unique_ptr<TJSONValue>);
    constexpr size_t KPiece = 64 * 1024; // looked at between the pieces
    size_t least = 0;
    const char* at = AText.data();
    const char* const end = at + AText.size();
    while (at < end) {
        const char* const pieceEnd = end - at > static_cast<ptrdiff_t>(KPiece) ? at + KPiece : end;
        const auto* quote = static_cast<const char*>(std::memchr(at, '"', static_cast<size_t>(pieceEnd - at)));
        const char* const plain = quote ? quote : pieceEnd;
        least += static_cast<size_t>(std::count(at, plain, ',')) * KLeastValue +
                 static_cast<size_t>(std::count(at, plain, ':')) * KLeastName;
        if (least > ABound)
            return true;
        if (!quote) {
            at = pieceEnd;
            continue;
        }
        // The string ends at the next quote that no odd run of reverse solidi escapes.
        const char* close = quote;
        do {
            close = static_cast<const char*>(std::memchr(close + 1, '"', static_cast<size_t>(end - close - 1)));
            size_t escapes = 0;
            for (const char* b = close ? close - 1 : quote; b > quote && *b == '\\'; --b)
                ++escapes;
            if (escapes % 2 == 0)
                break;
        } while (close);
        at = close ? close + 1 : end;
    }
    return false;
}

} // namespace

std::unique_ptr<TJSONValue> ParseJSONBody(std::string_view AText, TJSONParseError& AError, size_t ACopiedText)
{
    GTextsParsed.fetch_add(1, std::memory_order_relaxed);
    AError = TJSONParseError::Malformed;
    const size_t bound = std::clamp(AText.size() * limits::KJsonTreeBytesPerBodyByte, limits::KMinJsonTreeBytes,
                                    limits::KMaxJsonTreeBytes);
    // A large text of small values ("[0,0,0,...]", "{"m":0,"m":0,...}") is refused before
    // anything of its tree is built: the bound is spent by its values alone, and building up to
    // it would only hold the budget that other requests' trees share.
    if (AText.size() > limits::KMinJsonTreeBytes && LeastTreePasses(AText, bound)) {
        AError = TJSONParseError::TooLarge;
        return nullptr;
    }
    boost::json::parse_options opt;
    opt.max_depth = limits::KMaxJsonDepth;
    boost::json::basic_parser<TTreeBuilder> parser(opt, bound, ACopiedText);
    boost::json::error_code ec;
    // One call with more=false: the parser takes one value and the white space after it, and
    // stops at anything else, which must then be the end of the text.
    const size_t used = parser.write_some(false, AText.data(), AText.size(), ec);
    if (ec) {
        if (parser.handler().Error != TJSONParseError::None)
            AError = parser.handler().Error;
        return nullptr;
    }
    if (!parser.done() || used != AText.size())
        return nullptr;
    std::unique_ptr<TJSONValue> root = parser.handler().TakeRoot();
    if (!root)
        return nullptr;
    // A scalar never ends in white space, so white space at the end of the text can only
    // follow the value; that is accepted after an object or array only.
    const auto kind = root->Kind();
    if (kind != TJSONValue::TKind::Object && kind != TJSONValue::TKind::Array && IsWhiteSpace(AText.back()))
        return nullptr;
    AError = TJSONParseError::None;
    return root;
}

size_t JSONTreeMemoryHeld() noexcept
{
    return GTreeHeld.load();
}

uint64_t JSONTextsParsed() noexcept
{
    return GTextsParsed.load(std::memory_order_relaxed);
}

std::unique_ptr<TJSONValue> TJSONObject::ParseJSONValue(std::string_view AText, bool /*AUseBool*/, bool ARaiseExc)
{
    TJSONParseError error = TJSONParseError::None;
    std::unique_ptr<TJSONValue> root = ParseJSONBody(AText, error);
    if (!root && ARaiseExc) {
        switch (error) {
        case TJSONParseError::TooLarge: throw Exception("Invalid JSON: its tree would take too much memory");
        case TJSONParseError::Busy: throw Exception("Invalid JSON: no memory left for its tree");
        default: throw Exception("Invalid JSON");
        }
    }
    return root;
}

} // namespace platform
