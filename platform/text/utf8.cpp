/*
 * UTF-8 helpers: encoding one code point, checking and repairing byte strings, and counting UTF-16
 * units. ValidSequence judges one sequence and rejects overlong forms, surrogates and values above
 * U+10FFFF. ValidPrefix runs it along the text with an eight-byte ASCII shortcut. Utf8Valid and
 * Utf8Sanitize both start from that prefix, so a valid text is scanned only once.
 */
#include "platform/text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace platform {

void AppendUtf8(std::string& AOut, char32_t ACodePoint)
{
    // The branches pick the shortest form. For example, U+00E9 gives 0xC0 | (0xE9 >> 6) = C3 and
    // 0x80 | (0xE9 & 0x3F) = A9.
    if (ACodePoint < 0x80) {
        AOut += static_cast<char>(ACodePoint);
    } else if (ACodePoint < 0x800) {
        AOut += static_cast<char>(0xC0 | (ACodePoint >> 6));
        AOut += static_cast<char>(0x80 | (ACodePoint & 0x3F));
    } else if (ACodePoint < 0x10000) {
        AOut += static_cast<char>(0xE0 | (ACodePoint >> 12));
        AOut += static_cast<char>(0x80 | ((ACodePoint >> 6) & 0x3F));
        AOut += static_cast<char>(0x80 | (ACodePoint & 0x3F));
    } else {
        AOut += static_cast<char>(0xF0 | (ACodePoint >> 18));
        AOut += static_cast<char>(0x80 | ((ACodePoint >> 12) & 0x3F));
        AOut += static_cast<char>(0x80 | ((ACodePoint >> 6) & 0x3F));
        AOut += static_cast<char>(0x80 | (ACodePoint & 0x3F));
    }
}

namespace {

// Length of the valid UTF-8 sequence at ABytes (1..4), or 0 when it is not valid.
size_t ValidSequence(const unsigned char* ABytes, size_t ALength) noexcept
{
    unsigned char c = ABytes[0];
    if (c < 0x80)
        return 1;
    auto cont = [&](size_t AIndex) { return AIndex < ALength && (ABytes[AIndex] & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only start overlong forms of ASCII. F5..FF and
    // stray continuation bytes reach the final return 0.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        // These second-byte checks reject E0 sequences below U+0800 and ED A0..BF, which would
        // encode U+D800..U+DFFF.
        if (c == 0xE0 && ABytes[1] < 0xA0)
            return 0; // overlong
        if (c == 0xED && ABytes[1] > 0x9F)
            return 0; // surrogates
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        // F0 with a second byte below 90 is below U+10000, and F4 with one above 8F is past
        // U+10FFFF.
        if (c == 0xF0 && ABytes[1] < 0x90)
            return 0;
        if (c == 0xF4 && ABytes[1] > 0x8F)
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

namespace {

// How many bytes from the start of ABytes are valid UTF-8.
size_t ValidPrefix(std::string_view ABytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(ABytes.data());
    const size_t n = ABytes.size();
    size_t i = 0;
    while (i < n) {
        // Plain ASCII, the most of any body, eight bytes at a time.
        uint64_t word = 0;
        // The mask tests the high bit of all eight bytes, and memcpy reads them at any alignment.
        // A word with a non-ASCII byte, or fewer than eight bytes left, goes through ValidSequence
        // one sequence at a time.
        if (i + sizeof word <= n && (std::memcpy(&word, p + i, sizeof word), (word & 0x8080808080808080u) == 0)) {
            i += sizeof word;
            continue;
        }
        const size_t len = ValidSequence(p + i, n - i);
        // The first invalid sequence stops the scan, and i is then the length of the valid prefix.
        if (len == 0)
            break;
        i += len;
    }
    return i;
}

} // namespace

bool Utf8Valid(std::string_view ABytes) noexcept
{
    return ValidPrefix(ABytes) == ABytes.size();
}

std::string Utf8Sanitize(std::string_view ABytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(ABytes.data());
    const size_t n = ABytes.size();
    // Fast path: most bodies are valid already.
    size_t i = ValidPrefix(ABytes);
    if (i == n)
        return std::string(ABytes);
    // The valid prefix is copied in one piece. After it, each byte that starts no valid sequence
    // becomes EF BF BD and the scan moves on one byte, so E2 82 followed by "A" gives two U+FFFD
    // and then "A".
    std::string out(ABytes.substr(0, i));
    while (i < n) {
        size_t len = ValidSequence(p + i, n - i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(ABytes.data() + i, len);
            i += len;
        }
    }
    return out;
}

size_t Utf16Length(std::string_view AText) noexcept
{
    size_t units = 0;
    // Each lead or ASCII byte counts one unit, and a four-byte lead adds a second for the
    // surrogate pair. "é😀" (C3 A9 F0 9F 98 80) counts 1 + 2 = 3.
    for (unsigned char c : AText) {
        if ((c & 0xC0) != 0x80)
            ++units; // lead byte or ASCII
        if ((c & 0xF8) == 0xF0)
            ++units; // 4-byte sequence: a surrogate pair
    }
    return units;
}

} // namespace platform
