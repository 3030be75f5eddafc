// SPDX-License-Identifier: Apache-2.0
// The trace writer's own formatting, compared with the C library's for every
// kind of conversion: the bridge's lines use only a few of them, but any
// format may be given. Built from the bridge's source, since the writer is
// not exported.
#include "swinv_jni.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

TEST_F(TraceFormat, EveryConversionAsTheCLibraryWritesIt) {
    int stored = -1;
    EXPECT_AS_LIBC("plain text only");
    EXPECT_AS_LIBC("%d %i %5u %-5o| %x %X %#x %+d % d %05d", -42, 7, 3u, 8u, 255u, 255u, 255u, 5, 5, -5);
    EXPECT_AS_LIBC("%hhd %hhu %hd %hu", 300, 300, 70000, 70000);
    EXPECT_AS_LIBC("%ld %lu %lld %llu %llx", -1L, 1UL << 40, -(1LL << 50), ~0ULL, 0xabcdef0123ULL);
    EXPECT_AS_LIBC("%jd %ju %zu %zd %td %tx", INTMAX_MIN, UINTMAX_MAX, std::size_t{12345}, static_cast<ssize_t>(-3),
                   static_cast<std::ptrdiff_t>(-9), static_cast<std::ptrdiff_t>(31));
    EXPECT_AS_LIBC("%c|%5c|%-3c|%s|%.3s|%10s|%-10s|", 'a', 'b', 'c', "text", "truncated", "right", "left");
    EXPECT_AS_LIBC("%*d|%-*d|%.*s|%*.*s|", 6, 42, 4, 7, 2, "abcdef", 8, 3, "abcdef");
    EXPECT_AS_LIBC("%p %p", static_cast<void *>(&stored), static_cast<void *>(nullptr));
    EXPECT_AS_LIBC("%e %E %f %.2f %10.3F %g %G %a %A", 1234.5, 0.000123, 3.14159, 2.71828, -1.5, 1e-10, 1e20, 1.0, 0.5);
    EXPECT_AS_LIBC("%Lf %Lg", 1.25L, 1e300L);
    EXPECT_AS_LIBC("100%% sure, %d%%", 99);
    EXPECT_AS_LIBC("%ls", L"wide");
    EXPECT_AS_LIBC("format's own\ttab and newline\n");
    std::ofstream(path_, std::ios::trunc);
    debug_log_message("%d%n|%s", 5, &stored, "after");
    EXPECT_EQ("DEBUG:\t5|after\n", logged()); // a count is never stored
    EXPECT_EQ(-1, stored);
}

// No length limit: a value far longer than any buffer arrives whole.
TEST_F(TraceFormat, LongValuesAreWrittenWhole) {
    const std::string value(100000, 'v');
    debug_log_message("[%s] %d", value.c_str(), 7);
    EXPECT_EQ("DEBUG:\t[" + value + "] 7\n", logged());
}

// A conversion's text just below, at and just past what the writer formats
// in place, and far past it: the last byte must arrive too.
TEST_F(TraceFormat, ValuesAroundTheWritersBufferAsTheCLibraryWritesThem) {
    for (const std::size_t length : {255, 256, 257, 100000}) {
        SCOPED_TRACE(length);
        const std::string value = std::string(length - 1, 'v') + 'z';
        EXPECT_AS_LIBC("%s", value.c_str());
        EXPECT_AS_LIBC("[%s] %d %llx", value.c_str(), -7, 0xabcdefULL);
        EXPECT_AS_LIBC("%s|%s", value.c_str(), value.c_str());
    }
}

// What conversions make is escaped, whatever the conversion.
TEST_F(TraceFormat, ControlCharactersFromEveryConversionAreEscaped) {
    debug_log_message("%c|%s|%5s|%.3s", '\n', "a\tb", "\r", "x\x01yz");
    EXPECT_EQ("DEBUG:\t\\n|a\\tb|    \\r|x\\x01y\n", logged()); // precision counts bytes before escaping
}

} // namespace
