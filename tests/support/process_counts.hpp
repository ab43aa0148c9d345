#pragma once
// What this process holds right now, counted from /proc: its threads and its open descriptors,
// so a test can check that everything it caused is gone again.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace testing_support {

// The entries of a folder of /proc/self (its dot entries left out).
inline int ProcSelfEntries(const char* AFolder)
{
    int n = 0;
    if (DIR* d = ::opendir(AFolder)) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
    }
    return n;
}

// Threads of this process right now.
inline int ThreadCount()
{
    return ProcSelfEntries("/proc/self/task");
}

// Open descriptors of this process right now.
inline int FdCount()
{
    return ProcSelfEntries("/proc/self/fd") - 1; // the folder's own stream
}

// The thread count at rest. Sanitizer runtimes (TSan) start a helper thread of their own with
// the process's first new thread; one short-lived thread first makes sure it is already counted.
// A joined thread can stay listed under /proc for a moment: that one is waited out, so it is
// never counted.
inline int IdleThreadCount()
{
    pid_t shortLived = 0;
    std::thread([&] { shortLived = ::gettid(); }).join();
    const std::string listed = "/proc/self/task/" + std::to_string(shortLived);
    for (int i = 0; i < 1000 && ::access(listed.c_str(), F_OK) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ThreadCount();
}

} // namespace testing_support
