// The logger: silent without a sink, one line per message with one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gfx/logger.h"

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
