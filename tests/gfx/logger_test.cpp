// The logger: silent without a sink, one line per message with one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gfx/logger.h"
#include "platform/system_calls.h"

namespace {
std::string readAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    int c;
    while ((c = std::fgetc(file)) != EOF) text.push_back(static_cast<char>(c));
    return text;
}
}  // namespace

TEST(Logger, NullSinkWritesNothing) {
    EXPECT_FALSE(logPrint(nullptr, "gfxlib: init() - invalid bitdepth: %d", 8));
    loggerShutdown(nullptr);  // nothing to flush or close
}

TEST(Logger, EachMessageEndsWithExactlyOneLineEnd) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(logPrint(sink, "gfxlib: init() - invalid bitdepth: %d", 8));
    EXPECT_TRUE(logPrint(sink, "shutting down logger unit ...\n"));
    EXPECT_EQ(readAll(sink), "gfxlib: init() - invalid bitdepth: 8\nshutting down logger unit ...\n");
    std::fclose(sink);
}

// A log that cannot be written is said once on standard error, however many messages
// are lost, and the shutdown's close does not say it again.
TEST(Logger, UnwritableLogFileIsSaidOnceOnStandardError) {
    if (std::FILE* probe = std::fopen("/dev/full", "a")) {
        std::fclose(probe);
    } else {
        GTEST_SKIP() << "no /dev/full";
    }
    platform::setEnvironment("MIRAL_LOG", "/dev/full");
    ::testing::internal::CaptureStderr();
    attachLogFromEnvironment();
    ASSERT_NE(logFile, nullptr);
    logPrint(logFile, "gfxlib: one");
    logPrint(logFile, "gfxlib: two");
    loggerShutdown(logFile);
    const std::string said = ::testing::internal::GetCapturedStderr();
    platform::setEnvironment("MIRAL_LOG", nullptr);
    EXPECT_EQ(said, "miral: cannot write the log to /dev/full: No space left on device\n");
    EXPECT_EQ(logFile, nullptr);
}
