// Coroutines on a real event loop: what each one keeps of its own across a suspension (the
// exceptions it handles, its local flags and pointers), also after the loop went to another
// thread, and the waits it must not make.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>

#include "platform/base/adaptive_mutex.hpp"
#include "platform/base/held_locks.hpp"
#include "platform/base/coroutine.hpp"
#include "platform/http/http_event_loop.hpp"
#include "platform/http/http_loop_watchdog.hpp"
#include "support/http.hpp"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// One loop on a thread of its own, with the watchdog that gives it to another thread when a
// coroutine blocks it.
class Coroutine : public ::testing::Test {
protected:
    void SetUp() override
    {
        FWatchdog.Start({&FLoop});
        FLoop.StartThread();
    }
    void TearDown() override
    {
        EXPECT_TRUE(AllEnded());
        FWatchdog.Stop();
        FLoop.StopThread();
    }

    // Runs AWork on a new coroutine of the loop.
    void Spawn(std::function<void()> AWork)
    {
        ++FRunning;
        boost::asio::post(FLoop.Context(), [this, AWork = std::move(AWork)] {
            TCoroutine::Start(FLoop, AWork, [this](bool) { --FRunning; });
        });
    }
    bool AllEnded()
    {
        return testing_support::WaitFor([this] { return FRunning.load() == 0; }, 60s);
    }

    http::TLoopWatchdog FWatchdog;
    http::TEventLoop FLoop{&FWatchdog};
    std::atomic<int> FRunning{0};
};

// Suspends the calling coroutine until ADone holds, looking every millisecond.
void SuspendUntil(const std::function<bool()>& ADone)
{
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!ADone() && std::chrono::steady_clock::now() < until)
        AwaitFor(1ms);
}

std::string MessageOf(const std::exception_ptr& AException)
{
    if (!AException)
        return "(none)";
    try {
        std::rethrow_exception(AException);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Runs AWork as a destructor, so during the unwinding of an exception.
struct TOnUnwind {
    std::function<void()> Work;
    ~TOnUnwind() { Work(); }
};

} // namespace

// Two coroutines wait inside their own catch blocks at once (each has suspended before the other
// resumes), then look at the exception they handle and rethrow it: each finds its own.
TEST_F(Coroutine, EachRethrowsItsOwnExceptionAfterWaitingInACatchBlock)
{
    enum class TWhere { Catch, NestedCatch, Unwinding };
    struct TCase {
        const char* Name;
        TWhere Where;
        bool HandOff; // the loop goes to another thread while both wait
    } const cases[] = {
        {"catch block, same thread", TWhere::Catch, false},
        {"catch block, after a hand-off", TWhere::Catch, true},
        {"nested catch blocks", TWhere::NestedCatch, false},
        {"nested catch blocks, after a hand-off", TWhere::NestedCatch, true},
        {"destructor run by the unwinding", TWhere::Unwinding, false},
        {"destructor run by the unwinding, after a hand-off", TWhere::Unwinding, true},
    };
    struct TSeen {
        std::string Current, Rethrown, OuterCurrent, OuterRethrown;
        int Uncaught = -1;
        std::thread::id Before, After;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::atomic<int> met[2] = {0, 0};
        const uint64_t handOffs = http::TEventLoop::HandOffs();
        // Both wait here before either goes on (and, for a hand-off, until the loop has moved).
        auto meet = [&](int ARound) {
            ++met[ARound];
            SuspendUntil([&] {
                return met[ARound].load() == 2 && (!c.HandOff || ARound > 0 || http::TEventLoop::HandOffs() > handOffs);
            });
        };
        auto look = [](TSeen& ASeen) {
            ASeen.After = std::this_thread::get_id();
            ASeen.Current = MessageOf(std::current_exception());
            ASeen.Uncaught = std::uncaught_exceptions();
        };
        auto rethrow = [](std::string& AMessage) {
            try {
                throw;
            } catch (const std::exception& e) {
                AMessage = e.what();
            }
        };
        TSeen seen[2];
        for (int who = 0; who < 2; ++who) {
            Spawn([&, who] {
                TSeen& s = seen[who];
                const std::string mine = who == 0 ? "first" : "second";
                s.Before = std::this_thread::get_id();
                try {
                    switch (c.Where) {
                    case TWhere::Catch: try { throw std::runtime_error(mine);
                        } catch (...) {
                            meet(0);
                            look(s);
                            rethrow(s.Rethrown);
                        }
                        break;
                    case TWhere::NestedCatch: try { throw std::runtime_error(mine + " outer");
                        } catch (...) {
                            try {
                                throw std::runtime_error(mine + " inner");
                            } catch (...) {
                                meet(0);
                                look(s);
                                rethrow(s.Rethrown);
                            }
                            meet(1);
                            s.OuterCurrent = MessageOf(std::current_exception());
                            rethrow(s.OuterRethrown);
                        }
                        break;
                    case TWhere::Unwinding:
                        try {
                            TOnUnwind waits{[&] {
                                meet(0);
                                look(s);
                            }};
                            throw std::runtime_error(mine);
                        } catch (...) {
                            rethrow(s.Rethrown);
                        }
                        break;
                    }
                } catch (...) {
                    s.Rethrown = "escaped: " + MessageOf(std::current_exception());
                }
            });
        }
        if (c.HandOff) {
            // Blocks the loop's thread, in the kernel, once both wait: the watchdog gives the loop
            // to another thread, where they resume.
            Spawn([&] {
                SuspendUntil([&] { return met[0].load() == 2; });
                const auto until = std::chrono::steady_clock::now() + 30s;
                while (http::TEventLoop::HandOffs() == handOffs && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(5ms);
            });
        }
        ASSERT_TRUE(AllEnded());
        for (int who = 0; who < 2; ++who) {
            SCOPED_TRACE(who == 0 ? "first" : "second");
            const TSeen& s = seen[who];
            const std::string mine = who == 0 ? "first" : "second";
            switch (c.Where) {
            case TWhere::Catch:
                EXPECT_EQ(s.Current, mine);
                EXPECT_EQ(s.Rethrown, mine);
                EXPECT_EQ(s.Uncaught, 0);
                break;
            case TWhere::NestedCatch:
                EXPECT_EQ(s.Current, mine + " inner");
                EXPECT_EQ(s.Rethrown, mine + " inner");
                EXPECT_EQ(s.OuterCurrent, mine + " outer");
                EXPECT_EQ(s.OuterRethrown, mine + " outer");
                EXPECT_EQ(s.Uncaught, 0);
                break;
            case TWhere::Unwinding:
                EXPECT_EQ(s.Current, "(none)"); // thrown, not caught yet
                EXPECT_EQ(s.Uncaught, 1);
                EXPECT_EQ(s.Rethrown, mine);
                break;
            }
            if (c.HandOff)
                EXPECT_NE(s.After, s.Before) << "the loop did not go to another thread";
            else
                EXPECT_EQ(s.After, s.Before);
        }
    }
    // The loop's threads handle nothing themselves.
    std::exception_ptr onLoop;
    FLoop.RunAndWait([&] { onLoop = std::current_exception(); });
    EXPECT_FALSE(onLoop);
}

TEST_F(Coroutine, LocalFlagsAndPointersAreEachCoroutinesOwn)
{
    static TLocalFlag flag;
    static TLocalPointer pointer;
    int mine[2] = {};
    bool flagSeen[2] = {};
    void* pointerSeen[2] = {};
    std::atomic<int> met{0};
    for (int who = 0; who < 2; ++who) {
        Spawn([&, who] {
            flag.Set(who == 0);
            pointer.Set(&mine[who]);
            ++met;
            SuspendUntil([&] { return met.load() == 2; }); // the other has set its own meanwhile
            flagSeen[who] = flag.Get();
            pointerSeen[who] = pointer.Get();
        });
    }
    ASSERT_TRUE(AllEnded());
    EXPECT_TRUE(flagSeen[0]);
    EXPECT_FALSE(flagSeen[1]);
    EXPECT_EQ(pointerSeen[0], &mine[0]);
    EXPECT_EQ(pointerSeen[1], &mine[1]);
    // The loop's thread, outside both, has its own: untouched.
    bool threadFlag = true;
    void* threadPointer = &mine[0];
    FLoop.RunAndWait([&] {
        threadFlag = flag.Get();
        threadPointer = pointer.Get();
    });
    EXPECT_FALSE(threadFlag);
    EXPECT_EQ(threadPointer, nullptr);
}

TEST_F(Coroutine, ALockReleasedBeforeTheWaitIsFine)
{
    TAdaptiveMutex lock;
    Spawn([&] {
        {
            std::lock_guard hold(lock);
        }
        AwaitFor(1ms);
        std::lock_guard hold(lock);
    });
    EXPECT_TRUE(AllEnded());
}

namespace {

// Runs AWork on a coroutine of a loop on the calling thread, until the loop has nothing left.
void OnACoroutine(std::function<void()> AWork)
{
    http::TEventLoop loop;
    boost::asio::post(loop.Context(), [&] { TCoroutine::Start(loop, AWork, [](bool) {}); });
    loop.Run();
}

} // namespace

TEST(CoroutineDeathTest, AFlagOrPointerBeyondTheCapacityEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::vector<std::unique_ptr<TLocalFlag>> flags;
            for (size_t i = 0; i <= TLocalFlag::KCapacity; ++i)
                flags.push_back(std::make_unique<TLocalFlag>());
        },
        "platform::TLocalFlag: more than 32 in the program");
    EXPECT_DEATH(
        {
            std::vector<std::unique_ptr<TLocalPointer>> pointers;
            for (size_t i = 0; i <= TLocalPointer::KCapacity; ++i)
                pointers.push_back(std::make_unique<TLocalPointer>());
        },
        "platform::TLocalPointer: more than 4 in the program");
}

TEST(CoroutineDeathTest, AWaitWhileHoldingALockOfTheProjectEndsTheProgram)
{
    if (!KCountsHeldLocks)
        GTEST_SKIP() << "checked in debug and sanitizer builds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(OnACoroutine([] {
                     TAdaptiveMutex lock;
                     std::lock_guard hold(lock);
                     AwaitFor(1ms);
                 }),
                 "a wait would suspend a coroutine that holds a lock of the project's own");
}
