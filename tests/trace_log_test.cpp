// SPDX-License-Identifier: Apache-2.0
// The trace log: its switch, its line format and its file handling.
#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "jvm_harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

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
        jobject query =
            harness::new_object("com/quarn/swinv/core/RegistryQuery", "(Ljava/lang/String;)V", harness::jstr(id));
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

// Values reach the log with their control characters escaped, so none can
// end a line early or forge one; printable text, non-ASCII included, is
// written as given.
TEST_F(TraceLog, ControlCharactersInValuesAreEscapedAndPlainTextKept) {
    struct Case {
        const char *value;
        const char *shown;
    } cases[] = {
        {"a\nDEBUG:\tforged", "a\\nDEBUG:\\tforged"},
        {"cr\rlf\r\n", "cr\\rlf\\r\\n"},
        {"tab\there", "tab\\there"},
        {"back\\slash", "back\\\\slash"},
        {"bell\x07"
         "esc\x1b"
         "del\x7f"
         "us\x1f",
         "bell\\x07esc\\x1bdel\\x7fus\\x1f"},
        {"C:\\new", "C:\\\\new"}, // an escape already written out stays told apart
        {"plain text, 100% sure: %s %d {} $HOME", "plain text, 100% sure: %s %d {} $HOME"},
        // Modified UTF-8, as the JVM gives a supplementary character.
        {"Bearbeiter \xc3\xa9\xe2\x82\xac \xed\xa0\xbd\xed\xb8\x80",
         "Bearbeiter \xc3\xa9\xe2\x82\xac \xed\xa0\xbd\xed\xb8\x80"},
        {"", ""},
    };
    for (const Case &c : cases) {
        harness::clear_trace();
        look_up(c.value);
        const std::vector<std::string> lines = harness::trace();
        EXPECT_EQ(9u, lines.size()) << c.shown;
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(std::string("fill_query: getID: got ") + c.shown, lines[1]);
        // Every line is still one of the reader's own.
        const std::string content = harness::raw_trace();
        std::istringstream raw(content);
        for (std::string line; std::getline(raw, line);) {
            EXPECT_EQ(0u, line.find("DEBUG:\tfill_query: ")) << line;
        }
    }
}

// What stands at the log's path is made by a test; afterwards the path holds
// an empty regular file again, as the harness made it.
class TraceFileReplaced : public TraceLog {
protected:
    void SetUp() override {
        TraceLog::SetUp();
        char dir[] = "/tmp/swinv-trace-trap-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        dir_ = dir;
        ASSERT_EQ(0, unlink(harness::trace_path().c_str()));
    }
    void TearDown() override {
        unlink(harness::trace_path().c_str());
        const int fd = open(harness::trace_path().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_LE(0, fd) << "cannot restore the trace file";
        if (fd >= 0) close(fd);
        if (!dir_.empty()) {
            for (const char *name : {"/target", "/missing"}) unlink((dir_ + name).c_str());
            rmdir(dir_.c_str());
        }
        TraceLog::TearDown();
    }
    static std::string content_of(const std::string &path) {
        std::ifstream in(path);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    std::string dir_;
};

// A link planted at the path is never followed: its target neither grows
// nor comes into being, and the link stays as it was.
TEST_F(TraceFileReplaced, SymlinkAtThePathIsNotFollowed) {
    const std::string target = dir_ + "/target";
    const std::string missing = dir_ + "/missing";
    { std::ofstream(target) << "root's own file\n"; }
    for (const std::string &points_to : {target, missing}) {
        unlink(harness::trace_path().c_str());
        ASSERT_EQ(0, symlink(points_to.c_str(), harness::trace_path().c_str()));
        look_up("through the link");
        struct stat info;
        ASSERT_EQ(0, lstat(harness::trace_path().c_str(), &info));
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << points_to;
    }
    EXPECT_EQ("root's own file\n", content_of(target));
    EXPECT_FALSE(exists(missing));
}

// A FIFO at the path neither blocks the process (no reader) nor takes the
// lines (a reader waiting on it): only a regular file is written.
TEST_F(TraceFileReplaced, FifoAtThePathNeitherBlocksNorTakesLines) {
    ASSERT_EQ(0, mkfifo(harness::trace_path().c_str(), 0600));
    alarm(30); // a blocked open would otherwise hang the whole test run
    look_up("no reader");
    const int reader = open(harness::trace_path().c_str(), O_RDONLY | O_NONBLOCK);
    if (reader >= 0) look_up("with a reader");
    alarm(0); // before any assertion can leave the test
    ASSERT_LE(0, reader);
    char buffer[64];
    const ssize_t got = read(reader, buffer, sizeof buffer);
    EXPECT_EQ(0, got) << "the trace reached the FIFO";
    close(reader);
}

// A file at the path that another user put there, or that is linked from
// elsewhere, would let that user read every value passed: it takes no lines.
TEST_F(TraceFileReplaced, AFileOfAnotherUserOrWithASecondLinkTakesNoLines) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
    const std::string other_link = dir_ + "/second-link";
    const struct {
        const char *label;
        void (*plant)(const std::string &path, const std::string &other_link);
    } kPlanted[] = {
        {"owned by another user",
         [](const std::string &path, const std::string &) { chown(path.c_str(), 65534, 65534); }},
        {"with a second link",
         [](const std::string &path, const std::string &other) { link(path.c_str(), other.c_str()); }},
    };
    for (const auto &k : kPlanted) {
        SCOPED_TRACE(k.label);
        unlink(harness::trace_path().c_str());
        unlink(other_link.c_str());
        { std::ofstream(harness::trace_path()) << "planted\n"; }
        ASSERT_EQ(0, chmod(harness::trace_path().c_str(), 0666));
        k.plant(harness::trace_path(), other_link);
        look_up("into the planted file");
        EXPECT_EQ("planted\n", content_of(harness::trace_path()));
    }
    unlink(other_link.c_str());
}

// The log holds every value passed: a file it creates is private whatever
// the umask; a file that exists keeps the mode its owner gave it.
TEST_F(TraceFileReplaced, NewFileIsPrivateAndAnExistingOneKeepsItsMode) {
    const mode_t old_umask = umask(0);
    look_up("first line");
    umask(old_umask);
    struct stat info;
    ASSERT_EQ(0, lstat(harness::trace_path().c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(0600u, info.st_mode & 07777);
    EXPECT_EQ("fill_query: getID", harness::trace().at(0));

    ASSERT_EQ(0, chmod(harness::trace_path().c_str(), 0640));
    look_up("later line");
    ASSERT_EQ(0, stat(harness::trace_path().c_str(), &info));
    EXPECT_EQ(0640u, info.st_mode & 07777);
    EXPECT_EQ(2 * 9u, harness::trace().size());
}

// A log everyone may read would show them every value passed: it is
// narrowed to its owner before it takes the line. A group its owner gave it
// is the owner's choice and stays.
TEST_F(TraceFileReplaced, AnExistingLogOthersMayReadIsNarrowedToItsOwner) {
    const struct {
        mode_t before, after;
    } kModes[] = {{0644, 0600}, {0666, 0600}, {0604, 0600}, {0601, 0600}, {0640, 0640}, {0600, 0600}};
    for (const auto &k : kModes) {
        SCOPED_TRACE(k.before);
        unlink(harness::trace_path().c_str());
        { std::ofstream(harness::trace_path()) << "earlier\n"; }
        ASSERT_EQ(0, chmod(harness::trace_path().c_str(), k.before));
        look_up("a value");
        struct stat info;
        ASSERT_EQ(0, lstat(harness::trace_path().c_str(), &info));
        EXPECT_EQ(k.after, info.st_mode & 07777);
        const std::vector<std::string> lines = harness::trace();
        EXPECT_EQ(1 + 9u, lines.size());
        EXPECT_EQ("earlier", lines.at(0));
    }
}

// What stands at the log's directory is made by a test, beside a 0700
// directory of root's; afterwards the harness's directory is back.
class TraceDirectoryReplaced : public TraceLog {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to give links and directories to another user";
        TraceLog::SetUp();
        const std::string path = harness::trace_path();
        directory_ = path.substr(0, path.rfind('/'));
        char scratch[] = "/tmp/swinv-trace-dirs-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(scratch));
        scratch_ = scratch;
        private_ = scratch_ + "/private";
        ASSERT_EQ(0, mkdir(private_.c_str(), 0700));
        ASSERT_EQ(0, rename(directory_.c_str(), (scratch_ + "/harness").c_str()));
    }
    void TearDown() override {
        if (scratch_.empty()) return TraceLog::TearDown();
        unlink((private_ + "/trace.log").c_str());
        rmdir(private_.c_str());
        unlink(harness::trace_path().c_str());
        if (unlink(directory_.c_str()) != 0) rmdir(directory_.c_str());
        EXPECT_EQ(0, rename((scratch_ + "/harness").c_str(), directory_.c_str()))
            << "cannot restore the trace directory";
        rmdir(scratch_.c_str());
        TraceLog::TearDown();
    }
    // The lines of a log at path, or nullopt when there is no file there.
    static std::optional<std::size_t> lines_at(const std::string &path) {
        std::ifstream in(path);
        if (!in) return std::nullopt;
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);) ++count;
        return count;
    }
    std::string directory_, scratch_, private_;
};

// The log's directory is judged as the registry judges its root's: a link
// or directory another user owns, or one others may write without the
// sticky bit, takes no file; root's own link and a sticky directory do.
TEST_F(TraceDirectoryReplaced, TheDirectoriesOnTheWayAreJudgedAsTheRegistrysRoot) {
    const struct {
        const char *label;
        // Makes what stands at the log's directory; returns where a log
        // written there would be.
        std::string (*plant)(const std::string &at, const std::string &private_directory);
        bool takes_lines;
    } kPlanted[] = {
        {"another user's link to root's private directory",
         [](const std::string &at, const std::string &to) {
             symlink(to.c_str(), at.c_str());
             lchown(at.c_str(), 65534, 65534);
             return to + "/trace.log";
         },
         false},
        {"another user's relative link to root's private directory",
         [](const std::string &at, const std::string &to) {
             const std::string relative = to.substr(to.find("/swinv-trace-dirs-") + 1);
             symlink(relative.c_str(), at.c_str());
             lchown(at.c_str(), 65534, 65534);
             return to + "/trace.log";
         },
         false},
        {"root's own link to its private directory",
         [](const std::string &at, const std::string &to) {
             symlink(to.c_str(), at.c_str());
             return to + "/trace.log";
         },
         true},
        {"a directory another user owns",
         [](const std::string &at, const std::string &) {
             mkdir(at.c_str(), 0755);
             chown(at.c_str(), 65534, 65534);
             return at + "/trace.log";
         },
         false},
        {"a directory others may write",
         [](const std::string &at, const std::string &) {
             mkdir(at.c_str(), 0700);
             chmod(at.c_str(), 0777);
             return at + "/trace.log";
         },
         false},
        {"a directory its group may write",
         [](const std::string &at, const std::string &) {
             mkdir(at.c_str(), 0700);
             chmod(at.c_str(), 0770);
             return at + "/trace.log";
         },
         false},
        {"a sticky directory others may write",
         [](const std::string &at, const std::string &) {
             mkdir(at.c_str(), 0700);
             chmod(at.c_str(), 01777);
             return at + "/trace.log";
         },
         true},
        {"root's own private directory",
         [](const std::string &at, const std::string &) {
             mkdir(at.c_str(), 0700);
             return at + "/trace.log";
         },
         true},
    };
    for (const auto &k : kPlanted) {
        SCOPED_TRACE(k.label);
        unlink((private_ + "/trace.log").c_str());
        unlink(harness::trace_path().c_str());
        if (unlink(directory_.c_str()) != 0) rmdir(directory_.c_str());
        const std::string log = k.plant(directory_, private_);
        look_up("through the planted directory");
        EXPECT_EQ(k.takes_lines ? std::optional<std::size_t>(9) : std::nullopt, lines_at(log));
    }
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
