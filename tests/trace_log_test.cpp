// The trace log: its switch, its line format and its file handling.
#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "jvm_harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using harness::BridgeTest;

namespace {

bool exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A lookup that matches nothing: the query reader writes its nine lines.
class TraceLog : public BridgeTest {
protected:
    void look_up(const char *id) {
        jobject query = harness::new_object("com/quarn/swinv/core/RegistryQuery", "(Ljava/lang/String;)V",
                                            harness::jstr(id));
        EXPECT_EQ(nullptr, Java_com_quarn_swinv_core_BrindleRegistry_getComponent(env_, cls_, query));
        EXPECT_NO_PENDING();
    }
};

TEST_F(TraceLog, EachLineIsDebugColonTabMessageNewline) {
    look_up("com.example.tool");
    const std::string content = harness::raw_trace();
    EXPECT_EQ(0u, content.find("DEBUG:\tfill_query: getID\nDEBUG:\tfill_query: getID: got com.example.tool\n"));
    EXPECT_EQ('\n', content.back());
}

TEST_F(TraceLog, LinesAreAppendedAfterWhatTheFileHolds) {
    { std::ofstream(harness::trace_path(), std::ios::trunc) << "from an earlier process\n"; }
    look_up("a");
    look_up("b");
    std::vector<std::string> lines = harness::trace();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("from an earlier process", lines[0]);
    EXPECT_EQ("fill_query: getID", lines[1]);
    EXPECT_EQ(1 + 2 * 9u, lines.size()); // nine lines per lookup
}

// The log stays as SWINV_NATIVE_LOG stood at the first trace line.
class IsolatedTraceUnset : public TraceLog {
protected:
    void SetUp() override {
        if (std::getenv("SWINV_TEST_TRACE") == nullptr || std::getenv("SWINV_NATIVE_LOG") != nullptr)
            GTEST_SKIP() << "needs SWINV_NATIVE_LOG unset";
        TraceLog::SetUp();
    }
};

TEST_F(IsolatedTraceUnset, SettingTheVariableLaterChangesNothing) {
    char path[] = "/tmp/swinv-late-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(path));
    const std::string log = std::string(path) + "/trace.log";
    look_up("before");
    setenv("SWINV_NATIVE_LOG", log.c_str(), 1);
    look_up("after");
    unsetenv("SWINV_NATIVE_LOG");
    EXPECT_FALSE(exists(log));
    rmdir(path);
}

// An unusable value drops every line and reports nothing.
class IsolatedTraceUnusable : public TraceLog {
protected:
    void SetUp() override {
        if (std::getenv("SWINV_TEST_TRACE") == nullptr || std::getenv("SWINV_NATIVE_LOG") == nullptr)
            GTEST_SKIP() << "needs an unusable SWINV_NATIVE_LOG";
        TraceLog::SetUp();
    }
};

TEST_F(IsolatedTraceUnusable, LookupsWorkAndNothingIsWritten) {
    const std::string value = std::getenv("SWINV_NATIVE_LOG");
    look_up("x");
    look_up("y");
    if (!value.empty()) {
        EXPECT_FALSE(exists(value));
    }
}

} // namespace
