// The configuration file: defaults, encodings, key rules, port conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/text/string_list.hpp"
#include "platform/text/str_to_int.hpp"
#include "service/main/control.hpp"
#include "service_support.hpp"
#include "support/failing_writes.hpp"

using namespace service;
using namespace service_test;

namespace {

// Controls that start a server share the process's one service object; the location override
// is process-wide too.
class MainControl : public TRestoresService {};

} // namespace

TEST_F(MainControl, MissingConfigIsCreatedWithTheDefaults)
{
    ScratchDir dir;
    TMainControl control(dir.Str());
    const std::string expected = "Path=" + dir.Str() + "/files/\r\nPort=9000\r\n";
    EXPECT_EQ(ReadBytes(dir.Path() / "config.ini"), expected);
    ASSERT_EQ(control.Config().Count(), 2);
    EXPECT_EQ(control.Config().Strings(0), "Path=" + dir.Str() + "/files/");
    EXPECT_EQ(control.Config().Strings(1), "Port=9000");
    EXPECT_EQ(control.Config().Encoding(), platform::TTextEncoding::Default);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "files")); // the folder is not created
}

TEST_F(MainControl, DefaultLocationIsBesideTheExecutableUnlessOverridden)
{
    ScratchDir dir;
    ::setenv("MIROVANDEL_CONFIG_DIR", (dir.Str() + "/").c_str(), 1);
    EXPECT_EQ(TMainControl::DefaultConfigDir(), dir.Str());
    TMainControl control;
    EXPECT_EQ(control.FileConfig(), dir.Str() + "/config.ini");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() / "config.ini"));
    ::unsetenv("MIROVANDEL_CONFIG_DIR");
    EXPECT_EQ(TMainControl::DefaultConfigDir(), TMainControl::ExecutableDir());
    EXPECT_EQ(std::filesystem::path(TMainControl::ExecutableDir()),
              std::filesystem::path(MIROVANDEL_BINARY_DIR) / "tests");
}

TEST_F(MainControl, ExistingConfigIsReadAsItIs)
{
    ScratchDir dir;
    const std::string content = "# shop 12\r\nport=8080\r\nPort=1234\r\nPath= /pics/ \r\nOther=x\r\n";
    WriteBytes(dir.Path() / "config.ini", content);
    TMainControl control(dir.Str());
    EXPECT_EQ(ReadBytes(dir.Path() / "config.ini"), content); // not rewritten
    ASSERT_EQ(control.Config().Count(), 5);
    EXPECT_EQ(control.Config().Values("Port"), "8080");     // first row, any letter case
    EXPECT_EQ(control.Config().Values("Path"), " /pics/ "); // untrimmed
}

TEST_F(MainControl, BomVariantsAreSavedBackTheSameWay)
{
    struct Case {
        const char* name;
        std::string bytes;
        platform::TTextEncoding encoding;
    };
    const Case cases[] = {
        {"none", "Port=9000\r\n", platform::TTextEncoding::Default},
        {"utf8", "\xEF\xBB\xBFPort=9000\r\n", platform::TTextEncoding::UTF8},
        {"utf16le",
         std::string("\xFF\xFEP\0o\0r\0t\0=\0"
                     "9\0"
                     "0\0"
                     "0\0"
                     "0\0\r\0\n\0",
                     24),
         platform::TTextEncoding::UTF16LE},
        {"utf16be",
         std::string("\xFE\xFF\0P\0o\0r\0t\0=\0"
                     "9\0"
                     "0\0"
                     "0\0"
                     "0\0\r\0\n",
                     24),
         platform::TTextEncoding::UTF16BE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteBytes(dir.Path() / "config.ini", c.bytes);
        TMainControl control(dir.Str());
        EXPECT_EQ(control.Config().Encoding(), c.encoding);
        EXPECT_EQ(control.Config().Values("Port"), "9000");
        platform::TStringList rows = control.Config();
        rows.SetStrings(0, "Port=9001");
        rows.Add("Path=/f\xC3\xA9/");
        control.SaveConfig(rows);
        TMainControl again(dir.Str());
        EXPECT_EQ(again.Config().Encoding(), c.encoding);
        EXPECT_EQ(again.Config().Values("Port"), "9001");
        EXPECT_EQ(again.Config().Values("Path"), "/f\xC3\xA9/");
        const std::string bytes = ReadBytes(dir.Path() / "config.ini");
        switch (c.encoding) {
        case platform::TTextEncoding::Default: EXPECT_EQ(bytes, "Port=9001\r\nPath=/f\xC3\xA9/\r\n"); break;
        case platform::TTextEncoding::UTF8: EXPECT_EQ(bytes, "\xEF\xBB\xBFPort=9001\r\nPath=/f\xC3\xA9/\r\n"); break;
        default:
            EXPECT_EQ(bytes.substr(0, 2), c.bytes.substr(0, 2));
            EXPECT_EQ(bytes.size(), 2 + 2 * std::string("Port=9001\r\nPath=/f_/\r\n").size());
        }
    }
}

TEST_F(MainControl, UnreadableOrUnwritableConfigFails)
{
    ScratchDir dir;
    // A folder named config.ini is not a file: creating the defaults fails.
    std::filesystem::create_directory(dir.Path() / "config.ini");
    try {
        TMainControl control(dir.Str());
        ADD_FAILURE() << "no error";
    } catch (const platform::EFCreateError& e) {
        EXPECT_NE(e.Message().find(dir.Str() + "/config.ini"), std::string::npos) << e.Message();
    }

    if (::geteuid() != 0) {
        ScratchDir ro;
        TMainControl control(ro.Str());
        std::filesystem::permissions(ro.Path() / "config.ini", std::filesystem::perms::owner_read);
        platform::TStringList rows;
        rows.Add("Port=1");
        EXPECT_THROW(control.SaveConfig(rows), platform::EFCreateError);
        EXPECT_EQ(control.Config().Values("Port"), "1"); // the rows are in memory already
    }
}

namespace {

// The names in a folder, sorted.
std::vector<std::string> Names(const std::filesystem::path& AFolder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(AFolder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A save that cannot write the whole file (the disk full, a file-size limit) leaves config.ini
// as it was, byte for byte, and no other file beside it; the error names the file and the
// reason, as when the file cannot be created at all.
TEST_F(MainControl, FailedSaveLeavesConfigAsItWas)
{
    const std::string old = "\xEF\xBB\xBFPath=/fotos/\r\nPort=9000\r\n# loja 12\r\n";
    struct Case {
        const char* Name;
        const char* Reason; // strerror of the failing write
        // Writes config.ini and makes the writes into its folder fail while the returned object
        // lives; null (and why) when this machine cannot.
        std::function<std::shared_ptr<void>(const ScratchDir&, std::string&)> Break;
        // Makes room again.
        std::function<void(const ScratchDir&, std::shared_ptr<void>&)> Mend;
    };
    const Case cases[] = {
        {"file-size limit", "File too large",
         [&](const ScratchDir& ADir, std::string&) -> std::shared_ptr<void> {
             WriteBytes(ADir.Path() / "config.ini", old);
             return std::make_shared<testing_support::TFileSizeLimit>(old.size() + 4);
         },
         [](const ScratchDir&, std::shared_ptr<void>& AHold) { AHold.reset(); }},
        {"full tmpfs", "No space left on device",
         [&](const ScratchDir& ADir, std::string& AWhy) -> std::shared_ptr<void> {
             auto fs = std::make_shared<testing_support::TTinyTmpfs>(ADir.Path());
             if (!fs->Mounted()) {
                 AWhy = fs->Why();
                 return nullptr;
             }
             WriteBytes(ADir.Path() / "config.ini", old);
             if (!fs->Fill()) {
                 AWhy = "the tmpfs did not fill up";
                 return nullptr;
             }
             return fs;
         },
         [](const ScratchDir& ADir, std::shared_ptr<void>&) { std::filesystem::remove(ADir.Path() / "filler"); }},
    };
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        std::string why;
        std::shared_ptr<void> broken = c.Break(dir, why);
        if (!broken) {
            std::printf("[  SKIPPED ] the %s case: %s\n", c.Name, why.c_str());
            return;
        }
        const auto before = Names(dir.Path());
        TMainControl control(dir.Str());
        platform::TStringList rows = control.Config();
        rows.SetStrings(1, "Port=9100");
        rows.Add("Extra=" + std::string(200, 'x')); // more than the limit lets through
        std::string message = "no error";
        try {
            control.SaveConfig(rows);
        } catch (const platform::EFCreateError& e) {
            message = e.Message();
        }
        const std::string bytes = ReadBytes(dir.Path() / "config.ini");
        const auto names = Names(dir.Path());
        c.Mend(dir, broken); // before anything is printed: the limit holds for stdout too
        EXPECT_EQ(message, "Cannot create file \"" + dir.Str() + "/config.ini\". " + c.Reason);
        EXPECT_EQ(bytes, old);
        EXPECT_EQ(names, before);
        EXPECT_EQ(control.Config().Values("Port"), "9100"); // the rows are in memory already
        // Once it can be written, it is.
        control.SaveConfig(rows);
        EXPECT_EQ(TMainControl(dir.Str()).Config().Values("Port"), "9100");
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"config.ini"});
    };
    check(cases[0]);
    // The tmpfs is mounted in a mount namespace of a thread's own, which ends with the thread.
    std::thread(check, std::cref(cases[1])).join();
}

// Saving replaces the file whole, and keeps what the shop set on it: its permissions, and
// through a link the link and its target.
TEST_F(MainControl, SaveKeepsPermissionsAndLinks)
{
    ScratchDir dir;
    WriteBytes(dir.Path() / "config.ini", "Port=9000\r\n");
    ::chmod((dir.Path() / "config.ini").c_str(), 0640);
    {
        TMainControl control(dir.Str());
        platform::TStringList rows = control.Config();
        rows.SetStrings(0, "Port=9001");
        control.SaveConfig(rows);
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir.Path() / "config.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(dir.Path() / "config.ini"), "Port=9001\r\n");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"config.ini"});

    ScratchDir linked;
    std::filesystem::create_directory(linked.Path() / "real");
    WriteBytes(linked.Path() / "real" / "config.ini", "Port=9000\r\n");
    std::filesystem::create_symlink("real/config.ini", linked.Path() / "config.ini");
    {
        TMainControl control(linked.Str());
        platform::TStringList rows = control.Config();
        rows.SetStrings(0, "Port=9002");
        control.SaveConfig(rows);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(linked.Path() / "config.ini"));
    EXPECT_EQ(ReadBytes(linked.Path() / "real" / "config.ini"), "Port=9002\r\n");
    EXPECT_EQ(Names(linked.Path() / "real"), std::vector<std::string>{"config.ini"});
}

// A config.ini brought from another system may hold rows that are not UTF-8: loading and saving
// keeps them byte for byte, with or without a BOM.
TEST_F(MainControl, RowsThatAreNotUtf8SurviveLoadAndSave)
{
    for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(bom.empty() ? "no BOM" : "UTF-8 BOM");
        ScratchDir dir;
        WriteBytes(dir.Path() / "config.ini",
                   bom + "Path=C:\\Fotos\\Pre\xE7os\\\r\nPort=9000\r\nLoja=S\xE3o Jo\xE3o \xFF\xFE\r\n");
        TMainControl control(dir.Str());
        EXPECT_EQ(control.Config().Values("Path"), "C:\\Fotos\\Pre\xE7os\\");
        platform::TStringList rows = control.Config();
        rows.SetStrings(1, "Port=9001");
        control.SaveConfig(rows);
        EXPECT_EQ(ReadBytes(dir.Path() / "config.ini"),
                  bom + "Path=C:\\Fotos\\Pre\xE7os\\\r\nPort=9001\r\nLoja=S\xE3o Jo\xE3o \xFF\xFE\r\n");
    }
}
