// SPDX-License-Identifier: Apache-2.0
// The trace writer's own formatting, compared with the C library's for the
// conversions the bridge's lines use (%s, %d, %llx and %%). Built from the
// bridge's source, since the writer is not exported.
#include "swinv_jni.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class TraceFormat : public ::testing::Test {
protected:
    // The trace switch is set once per process: one log for the whole binary.
    static void SetUpTestSuite() {
        char dir[] = "/tmp/swinv-trace-format-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        dir_ = dir;
        path_ = dir_ + "/trace.log";
        setenv("SWINV_NATIVE_LOG", path_.c_str(), 1);
    }
    static void TearDownTestSuite() {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    void SetUp() override { std::ofstream(path_, std::ios::trunc); }

    static std::string logged() {
        std::ifstream in(path_);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    __attribute__((format(printf, 1, 2))) static std::string by_libc(const char *format, ...) {
        va_list arguments, again;
        va_start(arguments, format);
        va_copy(again, arguments);
        const int length = std::vsnprintf(nullptr, 0, format, arguments);
        std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        va_end(again);
        va_end(arguments);
        text.pop_back();
        return "DEBUG:\t" + text + "\n";
    }

    static std::string dir_, path_;
};

std::string TraceFormat::dir_, TraceFormat::path_;

// Each line below passes the same format and arguments to both.
#define EXPECT_AS_LIBC(...)                                                                                            \
    do {                                                                                                               \
        std::ofstream(path_, std::ios::trunc);                                                                         \
        debug_log_message(__VA_ARGS__);                                                                                \
        EXPECT_EQ(by_libc(__VA_ARGS__), logged()) << #__VA_ARGS__;                                                     \
    } while (0)

TEST_F(TraceFormat, EachConversionOfTheTraceLinesAsTheCLibraryWritesIt) {
    EXPECT_AS_LIBC("plain text only");
    EXPECT_AS_LIBC("%d %d %d %d", 0, -42, INT_MAX, INT_MIN);
    EXPECT_AS_LIBC("%llx %llx %llx", 0ULL, 0xabcdef0123ULL, ~0ULL);
    EXPECT_AS_LIBC("%s|%s|%s", "text", "", "Bearbeiter \xc3\xa9");
    EXPECT_AS_LIBC("count: %d\n", 3); // a format's own newline is kept
    EXPECT_AS_LIBC("100%% sure, %d%%", 99);
    EXPECT_AS_LIBC("format's own\ttab and newline\n");
    EXPECT_AS_LIBC("%s: %d at 0x%llx", "mixed", 7, 0x7fffULL);
}

// No length limit: a value far longer than any buffer arrives whole.
TEST_F(TraceFormat, LongValuesAreWrittenWhole) {
    const std::string value(100000, 'v');
    debug_log_message("[%s] %d", value.c_str(), 7);
    EXPECT_EQ("DEBUG:\t[" + value + "] 7\n", logged());
}

// A conversion's text around the sizes a writer formats in place, and far
// past them: the last byte must arrive too (one such length once lost it).
TEST_F(TraceFormat, ValuesAroundTheWritersBufferAsTheCLibraryWritesThem) {
    for (const std::size_t length : {255, 256, 257, 100000}) {
        SCOPED_TRACE(length);
        const std::string value = std::string(length - 1, 'v') + 'z';
        EXPECT_AS_LIBC("%s", value.c_str());
        EXPECT_AS_LIBC("[%s] %d %llx", value.c_str(), -7, 0xabcdefULL);
        EXPECT_AS_LIBC("%s|%s", value.c_str(), value.c_str());
    }
}

// What %s makes is escaped; the format's own text is not.
TEST_F(TraceFormat, ControlCharactersFromEveryConversionAreEscaped) {
    debug_log_message("%s|%s|%s|%d", "\n", "a\tb", "x\x01y\x7f", 5);
    EXPECT_EQ("DEBUG:\t\\n|a\\tb|x\\x01y\\x7f|5\n", logged());
}

} // namespace
