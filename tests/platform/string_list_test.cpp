/*
 * Tests TStringList: splitting text into lines at CR LF, CR or LF, looking up name=value lines,
 * and loading and saving files in a detected encoding. The encodings are plain bytes, or UTF-8,
 * UTF-16LE or UTF-16BE marked by a byte-order mark. Each file test saves what it loaded and
 * requires the same bytes back, so the list must remember the encoding it found. The
 * StringListFile fixture gives each test its own temporary folder and removes it afterwards.
 * ReadBytes and WriteBytes use binary mode, so line breaks and byte-order marks pass through
 * unchanged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/text/string_list.hpp"

using namespace platform;

namespace {

std::string ReadBytes(const std::string& AName)
{
    std::ifstream in(AName, std::ios::binary);
    // A file that cannot be opened reads as an empty string, since both iterators are then at end.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& AName, const std::string& ABytes)
{
    // Truncating ensures no bytes from a longer earlier case remain after this write.
    std::ofstream out(AName, std::ios::binary | std::ios::trunc);
    out << ABytes;
}

class StringListFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep parallel runs, and separate tests, out of each other's
        // folders.
        FDir = std::filesystem::temp_directory_path() /
               ("strlist-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FDir);
        FFile = (FDir / "config.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::filesystem::path FDir;
    std::string FFile;
};

} // namespace

TEST(StringList, TextSplitsOnEveryLineBreakKind)
{
    TStringList l;
    // Each break kind ends a line, so this text gives four lines. A trailing break adds no empty
    // line, while leading breaks give empty lines. Text() ends every line, the last one included,
    // with CR LF.
    l.SetText("a\r\nb\rc\nd");
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l.Strings(3), "d");
    l.SetText("a\r\n");
    EXPECT_EQ(l.Count(), 1);
    l.SetText("");
    EXPECT_EQ(l.Count(), 0);
    l.SetText("\r\n\r\nx");
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.Strings(0), "");
    EXPECT_EQ(l.Text(), "\r\n\r\nx\r\n");
}

TEST(StringList, ValuesFirstMatchCaseInsensitiveUntrimmed)
{
    TStringList l;
    // The name is the part before the first '=', compared without regard to case, and the first
    // matching line wins (" 8080 ", spaces kept). The value is everything after that '=', as in
    // "a=b". A line without '=' has no name, and the empty name matches "=empty name".
    l.SetText("Portx=1\r\nno equals Port\r\nport= 8080 \r\nPORT=9\r\nPath=a=b\r\n=empty name");
    EXPECT_EQ(l.Values("Port"), " 8080 ");
    EXPECT_EQ(l.IndexOfName("pOrT"), 2);
    EXPECT_EQ(l.Values("Path"), "a=b");
    EXPECT_EQ(l.Values("no equals Port"), "");
    EXPECT_EQ(l.IndexOfName("no equals Port"), -1);
    EXPECT_EQ(l.Values("Missing"), "");
    EXPECT_EQ(l.Values(""), "empty name");
}

TEST_F(StringListFile, EncodingsAreDetectedAndWrittenBack)
{
    struct Case {
        const char* name;
        std::string bytes;
        TTextEncoding encoding;
    };
    // The UTF-16 texts are given with an explicit length of 46 because they contain NUL bytes.
    // Whatever the file encoding, Strings returns UTF-8.
    const Case cases[] = {
        {"plain", "Path=/f\xC3\xA9/\r\nPort=9000\r\n", TTextEncoding::Default},
        {"utf8 bom", "\xEF\xBB\xBFPath=/f\xC3\xA9/\r\nPort=9000\r\n", TTextEncoding::UTF8},
        {"utf16le bom",
         std::string("\xFF\xFEP\0a\0t\0h\0=\0/\0f\0\xE9\0/\0\r\0\n\0P\0o\0r\0t\0=\0"
                     "9\0"
                     "0\0"
                     "0\0"
                     "0\0\r\0\n\0",
                     46),
         TTextEncoding::UTF16LE},
        {"utf16be bom",
         std::string("\xFE\xFF\0P\0a\0t\0h\0=\0/\0f\0\xE9\0/\0\r\0\n\0P\0o\0r\0t\0=\0"
                     "9\0"
                     "0\0"
                     "0\0"
                     "0\0\r\0\n",
                     46),
         TTextEncoding::UTF16BE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(FFile, c.bytes);
        TStringList l;
        l.LoadFromFile(FFile);
        EXPECT_EQ(l.Encoding(), c.encoding);
        ASSERT_EQ(l.Count(), 2);
        EXPECT_EQ(l.Strings(0), "Path=/f\xC3\xA9/");
        EXPECT_EQ(l.Values("Port"), "9000");
        l.SaveToFile(FFile);
        EXPECT_EQ(ReadBytes(FFile), c.bytes);
    }
}

TEST_F(StringListFile, LastLineWithoutBreakGetsCrLfOnSave)
{
    // On save, a bare LF and a missing final break both become CR LF.
    WriteBytes(FFile, "Port=1\nPath=x");
    TStringList l;
    l.LoadFromFile(FFile);
    l.SaveToFile(FFile);
    EXPECT_EQ(ReadBytes(FFile), "Port=1\r\nPath=x\r\n");
}

TEST_F(StringListFile, SurrogatePairsSurviveUtf16)
{
    const std::string emoji = "\xF0\x9F\x98\x80";
    TStringList l;
    // A character beyond U+FFFF must be written as two UTF-16 units after the little-endian mark,
    // then read back as the same four UTF-8 bytes.
    l.SetEncoding(TTextEncoding::UTF16LE);
    l.Add("x=" + emoji);
    l.SaveToFile(FFile);
    EXPECT_EQ(ReadBytes(FFile), std::string("\xFF\xFEx\0=\0\x3D\xD8\x00\xDE\r\0\n\0", 14));
    TStringList back;
    back.LoadFromFile(FFile);
    EXPECT_EQ(back.Values("x"), emoji);
}

TEST_F(StringListFile, ErrorsNameTheFile)
{
    TStringList l;
    // ADD_FAILURE is reached only if no exception is thrown. Opening reports EFOpenError with the
    // quoted path. Creating in a missing folder reports EFCreateError, which carries the system's
    // error text.
    try {
        l.LoadFromFile((FDir / "missing.ini").string());
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find("Cannot open file \"" + (FDir / "missing.ini").string() + "\"."), std::string::npos);
    }
    try {
        l.SaveToFile((FDir / "no-dir" / "x.ini").string());
        ADD_FAILURE();
    } catch (const EFCreateError& e) {
        EXPECT_NE(e.Message().find("Cannot create file"), std::string::npos);
        EXPECT_NE(e.Message().find("No such file or directory"), std::string::npos);
    }
}
