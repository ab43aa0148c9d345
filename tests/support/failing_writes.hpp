#pragma once
// Writes that fail as on a full disk, for tests of what a failed save leaves behind.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

// While it lives, the process may write no file beyond ABytes bytes (RLIMIT_FSIZE): a write past
// that fails with EFBIG ("File too large") instead of raising SIGXFSZ. Writes of other threads
// are held to it too, so keep it short.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t ABytes)
    {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit limit = FOld;
        limit.rlim_cur = ABytes;
        FActive = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    bool Active() const { return FActive; }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = SIG_DFL;
    bool FActive = false;
};

// A folder on a tmpfs of a few pages, mounted where AFolder is, its old content hidden; fill it
// with Fill(): every later write there fails with ENOSPC. The mount lives in a mount namespace
// of the calling thread's own, which nobody else sees: make it on a thread of its own, which
// takes the namespace along when it ends (in the thread that runs the tests, the program's own
// file would no longer be found through /proc/self/exe in a chroot). Mounting needs root
// (CAP_SYS_ADMIN) and a root folder that is a mount point: Mounted() is false without them.
class TTinyTmpfs {
public:
    explicit TTinyTmpfs(const std::filesystem::path& AFolder) : FFolder(AFolder)
    {
        if (::unshare(CLONE_NEWNS) != 0) {
            FWhy = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            return;
        }
        // Nothing mounted here may reach the mount namespace the thread came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", FFolder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
            FWhy = std::string("mount: ") + std::strerror(errno);
            return;
        }
        FMounted = true;
    }
    TTinyTmpfs(const TTinyTmpfs&) = delete;
    TTinyTmpfs& operator=(const TTinyTmpfs&) = delete;
    ~TTinyTmpfs()
    {
        if (FMounted)
            ::umount2(FFolder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }
    const std::string& Why() const { return FWhy; }

    // Takes up the rest of the room with a file named AName; true once a write ran out of it.
    bool Fill(const std::string& AName = "filler")
    {
        std::FILE* f = std::fopen((FFolder / AName).c_str(), "wb");
        if (!f)
            return false;
        const std::string block(4096, 'x');
        bool full = false;
        for (int i = 0; i < 1000 && !full; ++i)
            full = std::fwrite(block.data(), 1, block.size(), f) != block.size() || std::fflush(f) != 0;
        std::fclose(f);
        return full;
    }

private:
    std::filesystem::path FFolder;
    bool FMounted = false;
    std::string FWhy;
};

} // namespace testing_support
