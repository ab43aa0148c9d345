#pragma once
// Locks of the project's own types (TAdaptiveMutex) that the calling thread holds, counted in
// debug and sanitizer builds: a coroutine that would suspend while it holds one ends the program
// at that wait (TCoroutine::TryPause), since the next coroutine of its thread that takes the same
// lock would wait for ever, or the lock would be given back by another thread.
namespace platform {

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool KCountsHeldLocks = true;
#else
inline constexpr bool KCountsHeldLocks = false;
#endif

class THeldLocks {
public:
    static int Count() noexcept { return FCount; }
    static void Taken() noexcept
    {
        if constexpr (KCountsHeldLocks)
            ++FCount;
    }
    static void Released() noexcept
    {
        if constexpr (KCountsHeldLocks)
            --FCount;
    }

private:
    static inline thread_local int FCount = 0;
};

} // namespace platform
