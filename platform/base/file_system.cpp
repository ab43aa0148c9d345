#include "platform/base/file_system.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace platform {

bool FileExists(const std::string& AFileName)
{
    struct stat st {};
    return ::stat(AFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

std::string DirectoryOf(const std::string& AFileName)
{
    const size_t slash = AFileName.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : AFileName.substr(0, slash);
}

// The file a name ends at once its symbolic links are followed (the name itself when it does not
// exist yet); false with errno set when the links cannot be followed.
bool FollowLinks(const std::string& AFileName, std::string& ATarget)
{
    ATarget = AFileName;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(ATarget.c_str(), &st) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(st.st_mode))
            return true;
        std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(ATarget.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return false;
        std::string link(buffer.data(), static_cast<size_t>(n));
        ATarget = link.starts_with('/') ? link : DirectoryOf(ATarget) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

bool WriteAll(int AFd, std::string_view ABytes)
{
    while (!ABytes.empty()) {
        const ssize_t n = ::write(AFd, ABytes.data(), ABytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        ABytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

int ReplaceFile(const std::string& AFileName, std::string_view ABytes)
{
    std::string target;
    if (!FollowLinks(AFileName, target))
        return errno;
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode))
            return EISDIR;
        if (!S_ISREG(old.st_mode))
            return EINVAL;
        // A file its owner made read-only stays so: the rename alone would not ask.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return errno;
    } else if (errno != ENOENT) {
        return errno;
    }

    // Beside the file, so that the rename never crosses file systems; hidden, and named so that
    // one left by a crash shows whose it was.
    const std::string dir = DirectoryOf(target);
    const std::string base = target.substr(target.rfind('/') + 1);
    std::string temp;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        unsigned int random = 0;
        if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            random = static_cast<unsigned int>(::getpid()) * 7919u + static_cast<unsigned int>(tries);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", random);
        temp = dir + "/." + base + suffix;
        // A new file gets what the umask allows, as a file the program writes directly would.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;

    int err = 0;
    if (exists) {
        // The owner first: changing it clears set-id bits that the mode then puts back. Only a
        // privileged process may give a file away; otherwise the new file is its writer's.
        (void)!::fchown(fd, old.st_uid, old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            err = errno;
    }
    if (err == 0 && !WriteAll(fd, ABytes))
        err = errno;
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return err;
    }
    // The rename itself reaches the disk with its folder.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return 0;
}

} // namespace platform
