// Raising a thread's priority within the process's limits (Linux): what the limits
// allow is taken, nothing beyond them, and a refusal changes nothing. The limits are
// process-wide, so each case runs in a child process of its own.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/system_calls.h"

namespace {

struct Outcome {
    bool raised = false;
    std::string granted;
    int policy = -1;
    int realTimePriority = 0;
    int niceBefore = 0;
    int nice = 0;
};

// Runs the call on a new thread and reads back what the thread then has.
Outcome raiseOnAThread() {
    Outcome outcome;
    std::thread thread([&] {
        const auto self = static_cast<id_t>(syscall(SYS_gettid));
        outcome.niceBefore = getpriority(PRIO_PROCESS, self);
        char granted[96];
        outcome.raised = platform::raiseThreadPriorityWithinLimits(granted, sizeof granted);
        outcome.granted = granted;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &outcome.policy, &param);
        outcome.realTimePriority = param.sched_priority;
        outcome.nice = getpriority(PRIO_PROCESS, self);
    });
    thread.join();
    return outcome;
}

// In the child: sets both limits, raises, and exits 0 when `expected` holds.
template <typename Check>
void inChild(rlim_t realTime, rlim_t nice, Check expected) {
    const rlimit rt{realTime, realTime};
    const rlimit ni{nice, nice};
    if (setrlimit(RLIMIT_RTPRIO, &rt) != 0 || setrlimit(RLIMIT_NICE, &ni) != 0) std::_Exit(3);
    const Outcome got = raiseOnAThread();
    std::fprintf(stderr, "raised=%d granted=\"%s\" policy=%d priority=%d nice=%d (was %d)\n", got.raised,
                 got.granted.c_str(), got.policy, got.realTimePriority, got.nice, got.niceBefore);
    std::_Exit(expected(got) ? 0 : 1);
}

// Whether this process may set `resource` to `value`: above the hard limit that needs
// a privilege (CAP_SYS_RESOURCE) the test may not have. Tried in a child of its own.
bool limitCanBe(int resource, rlim_t value) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{value, value};
        std::_Exit(setrlimit(resource, &limit) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(ThreadPriority, LimitsOfNothingChangeNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(inChild(0, 0,
                        [](const Outcome& got) {
                            return !got.raised && got.policy == SCHED_OTHER && got.nice == got.niceBefore &&
                                   got.granted.rfind("kept", 0) == 0;
                        }),
                ::testing::ExitedWithCode(0), "");
}

TEST(ThreadPriority, TheLowestNiceValueTheLimitAllows) {
    if (!limitCanBe(RLIMIT_NICE, 25)) GTEST_SKIP() << "RLIMIT_NICE cannot be raised to 25 here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // RLIMIT_NICE 25 allows nice values down to 20 - 25 = -5.
    EXPECT_EXIT(inChild(0, 25,
                        [](const Outcome& got) {
                            if (got.niceBefore <= -5) return !got.raised && got.nice == got.niceBefore;
                            return got.raised && got.policy == SCHED_OTHER && got.nice == -5 && got.granted == "nice -5";
                        }),
                ::testing::ExitedWithCode(0), "");
}

// The real-time class at the limit's priority; where the system refuses real time to
// this process altogether (a container without real-time time), the nice value is
// tried next, which a nice limit of 0 does not allow.
TEST(ThreadPriority, RealTimeAtTheLimitsPriorityAndNoHigher) {
    if (!limitCanBe(RLIMIT_RTPRIO, 10)) GTEST_SKIP() << "RLIMIT_RTPRIO cannot be raised to 10 here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(inChild(10, 0,
                        [](const Outcome& got) {
                            if (got.policy == SCHED_FIFO) return got.raised && got.realTimePriority == 10;
                            return !got.raised && got.policy == SCHED_OTHER && got.nice == got.niceBefore;
                        }),
                ::testing::ExitedWithCode(0), "");
}
