/*
 * Implements TStringList as a vector of lines plus a remembered encoding. LoadFromBytes strips a
 * byte-order mark, turns UTF-16 into UTF-8 and records the encoding in FEncoding, then SetText
 * splits the text into lines. SaveToBytes runs the other way: Text joins the lines with CR LF,
 * then the bytes get the BOM of FEncoding and are re-encoded when it is UTF-16. LoadFromFile and
 * SaveToFile only wrap these two with whole-file reading and ReplaceFile, and report failures as
 * EFOpenError or EFCreateError. Name=value lookups scan the lines on every call.
 */
#include "platform/text/string_list.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/base/file_system.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace platform {

int TStringList::Add(std::string ALine)
{
    FLines.push_back(std::move(ALine));
    // Count() is taken after the push, so the result is the new line's index: the first Add on an
    // empty list returns 0.
    return Count() - 1;
}

int TStringList::IndexOfName(std::string_view AName) const noexcept
{
    for (size_t i = 0; i < FLines.size(); ++i) {
        std::string_view line = FLines[i];
        size_t eq = line.find('=');
        // Only the first "=" splits a line, so "a=b=c" has the name "a" and the value "b=c".
        if (eq != std::string_view::npos && AsciiSameText(line.substr(0, eq), AName))
            return static_cast<int>(i);
    }
    return -1;
}

std::string TStringList::Values(std::string_view AName) const
{
    int i = IndexOfName(AName);
    if (i < 0)
        return {};
    const std::string& line = FLines[static_cast<size_t>(i)];
    // find cannot give npos here, because IndexOfName only returns lines that contain "=". For
    // example, "Port=8080" yields "8080".
    return line.substr(line.find('=') + 1);
}

void TStringList::Assign(const TStringList& ASource)
{
    // Assigning a list to itself leaves it untouched.
    if (&ASource == this)
        return;
    FLines = ASource.FLines;
    FEncoding = ASource.FEncoding;
}

void TStringList::SetText(std::string_view AText)
{
    FLines.clear();
    size_t start = 0;
    size_t i = 0;
    while (i < AText.size()) {
        char c = AText[i];
        if (c == '\r' || c == '\n') {
            // Every break ends a line, even an empty one: "a\n\nb" gives "a", "", "b".
            FLines.emplace_back(AText.substr(start, i - start));
            // CR LF is one break. Its LF is skipped here so that it does not end a second, empty
            // line.
            if (c == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Text after the last break becomes the final line. "a" and "a\r\n" both load as one line, and
    // both save as "a\r\n".
    if (start < AText.size())
        FLines.emplace_back(AText.substr(start));
}

std::string TStringList::Text() const
{
    std::string out;
    for (const auto& line : FLines) {
        out += line;
        // CR LF follows every line whatever breaks the loaded text used, so SetText on the result
        // gives the same lines back.
        out += "\r\n";
    }
    return out;
}

namespace {

// Decodes UTF-16 bytes in the given order. A high surrogate followed by a low one becomes one code
// point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::string Utf16ToUtf8(std::string_view ABytes, bool ABigEndian)
{
    std::string out;
    out.reserve(ABytes.size());
    const size_t units = ABytes.size() / 2;
    auto unit = [&](size_t AIndex) -> char16_t {
        unsigned char a = static_cast<unsigned char>(ABytes[2 * AIndex]);
        unsigned char b = static_cast<unsigned char>(ABytes[2 * AIndex + 1]);
        return ABigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    };
    for (size_t i = 0; i < units; ++i) {
        char16_t u = unit(i);
        // A high surrogate in the last unit has no partner and falls through to U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char16_t v = unit(i + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            AppendUtf8(out, 0xFFFD);
        else
            AppendUtf8(out, u);
    }
    // A trailing odd byte cannot form a unit and becomes U+FFFD.
    if (ABytes.size() % 2 != 0)
        AppendUtf8(out, 0xFFFD);
    return out;
}

// Code points of valid UTF-8 text.
template <typename F>
void ForEachCodePoint(std::string_view AText, F AEmit)
{
    const auto* p = reinterpret_cast<const unsigned char*>(AText.data());
    const size_t n = AText.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        char32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c < 0xE0) {
            cp = c & 0x1F;
            len = 2;
        } else if (c < 0xF0) {
            cp = c & 0x0F;
            len = 3;
        } else {
            cp = c & 0x07;
            len = 4;
        }
        // Continuation bytes are not checked: the lead byte alone sets the length, which holds
        // because Utf8ToUtf16 passes sanitized text. The i + k < n bound keeps a sequence cut
        // short at the end inside the text.
        for (size_t k = 1; k < len && i + k < n; ++k)
            cp = (cp << 6) | (p[i + k] & 0x3F);
        AEmit(cp);
        i += len;
    }
}

void AppendUtf16(std::string& AOut, char16_t AUnit, bool ABigEndian)
{
    char hi = static_cast<char>(AUnit >> 8);
    char lo = static_cast<char>(AUnit & 0xFF);
    if (ABigEndian) {
        AOut += hi;
        AOut += lo;
    } else {
        AOut += lo;
        AOut += hi;
    }
}

std::string Utf8ToUtf16(std::string_view AText, bool ABigEndian)
{
    std::string out;
    out.reserve(AText.size() * 2);
    // The lines may hold bytes that are not UTF-8, since UTF-8 and Default text is kept byte for
    // byte. Sanitizing first turns those bytes into U+FFFD, so the lead-byte decoding above gets
    // valid input.
    ForEachCodePoint(Utf8Sanitize(AText), [&](char32_t ACodePoint) {
        // Code points above U+FFFF become a surrogate pair. 0x1F600 - 0x10000 = 0xF600 gives D800
        // + 0x3D = D83D and DC00 + 0x200 = DE00.
        if (ACodePoint >= 0x10000) {
            ACodePoint -= 0x10000;
            AppendUtf16(out, static_cast<char16_t>(0xD800 + (ACodePoint >> 10)), ABigEndian);
            AppendUtf16(out, static_cast<char16_t>(0xDC00 + (ACodePoint & 0x3FF)), ABigEndian);
        } else {
            AppendUtf16(out, static_cast<char16_t>(ACodePoint), ABigEndian);
        }
    });
    return out;
}

} // namespace

void TStringList::LoadFromBytes(std::string_view ABytes)
{
    std::string text;
    // The BOM is dropped from the text and kept only as FEncoding, which SaveToBytes uses to write
    // it back. The UTF-8 text after it is not validated.
    if (ABytes.size() >= 3 && ABytes.substr(0, 3) == "\xEF\xBB\xBF") {
        FEncoding = TTextEncoding::UTF8;
        text = ABytes.substr(3);
    } else if (ABytes.size() >= 2 && ABytes.substr(0, 2) == "\xFF\xFE") {
        FEncoding = TTextEncoding::UTF16LE;
        text = Utf16ToUtf8(ABytes.substr(2), false);
    } else if (ABytes.size() >= 2 && ABytes.substr(0, 2) == "\xFE\xFF") {
        FEncoding = TTextEncoding::UTF16BE;
        text = Utf16ToUtf8(ABytes.substr(2), true);
    } else {
        FEncoding = TTextEncoding::Default;
        // Without a BOM the bytes are taken as they are, whatever encoding they use.
        text = ABytes;
    }
    SetText(text);
}

std::string TStringList::SaveToBytes() const
{
    const std::string text = Text();
    switch (FEncoding) {
    case TTextEncoding::UTF8: return "\xEF\xBB\xBF" + text;
    case TTextEncoding::UTF16LE: return "\xFF\xFE" + Utf8ToUtf16(text, false);
    case TTextEncoding::UTF16BE: return "\xFE\xFF" + Utf8ToUtf16(text, true);
    // Default text is written with no BOM and no conversion.
    case TTextEncoding::Default: break;
    }
    return text;
}

void TStringList::LoadFromFile(const std::string& AFileName)
{
    // errno is cleared so that a failed open which sets no errno is reported as ENOENT rather than
    // with a stale code.
    errno = 0;
    std::ifstream in(AFileName, std::ios::binary);
    if (!in) {
        int err = errno;
        throw EFOpenError("Cannot open file \"" + AFileName + "\". " + std::strerror(err ? err : ENOENT));
    }
    // The whole file is read into memory before any line is parsed.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() marks a read error. Reaching the end of the file is the normal way this read finishes.
    if (in.bad()) {
        int err = errno;
        throw EFOpenError("Cannot open file \"" + AFileName + "\". " + std::strerror(err ? err : EIO));
    }
    // The list is only changed after the whole file has been read, so an open or read failure
    // leaves it as it was.
    LoadFromBytes(bytes);
}

void TStringList::SaveToFile(const std::string& AFileName) const
{
    // ReplaceFile's non-zero result is passed to strerror, so it is treated as an errno value.
    if (const int err = ReplaceFile(AFileName, SaveToBytes()); err != 0)
        throw EFCreateError("Cannot create file \"" + AFileName + "\". " + std::strerror(err));
}

} // namespace platform
