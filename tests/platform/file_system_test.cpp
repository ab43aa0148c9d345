// Replacing a file whole: what the new file gets, and what a failure leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/file_system.hpp"

using namespace platform;

namespace {

// Reads the whole file in binary mode, so "\r\n" comes back unchanged; a missing file yields an
// empty string.
std::string ReadBytes(const std::filesystem::path& AName)
{
    std::ifstream in(AName, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name give each test its own directory, and the remove_all clears
        // any leftover from an earlier run.
        FDir = std::filesystem::temp_directory_path() /
               ("replace-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    // Counts top-level entries only, so a temporary file left beside the target would show up
    // here.
    size_t Entries() const { return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(FDir), {})); }

    std::filesystem::path FDir;
};

} // namespace

TEST_F(ReplaceFileTest, NewFileFollowsTheUmask)
{
    // Mask 027 turns a 0666 create mode into 0640; the old mask is restored before any ASSERT can
    // return early.
    const mode_t old = ::umask(027);
    const int err = ReplaceFile((FDir / "new.ini").string(), "a\r\n");
    ::umask(old);
    ASSERT_EQ(err, 0);
    struct stat st {};
    ASSERT_EQ(::stat((FDir / "new.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(FDir / "new.ini"), "a\r\n");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplaceFileTest, FailuresLeaveNothingBehind)
{
    std::filesystem::create_directory(FDir / "folder");
    // The link's target is its own name, so resolving it fails with ELOOP.
    std::filesystem::create_symlink("loop", FDir / "loop");
    struct Case {
        const char* Name;
        int Error;
    };
    const Case cases[] = {
        {"folder", EISDIR},
        {"missing/x.ini", ENOENT},
        {"loop", ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ReplaceFile((FDir / c.Name).string(), "x"), c.Error);
        // Only "folder" and "loop" remain: a failed replace leaves no temporary file.
        EXPECT_EQ(Entries(), 2u);
    }
    EXPECT_TRUE(std::filesystem::is_directory(FDir / "folder"));
    EXPECT_TRUE(std::filesystem::is_empty(FDir / "folder"));
}
