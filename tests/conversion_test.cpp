// SPDX-License-Identifier: Apache-2.0
// convert: status to result code, and the progress relay to the listener.
#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "jvm_harness.h"
#include "progress_support.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using harness::BridgeTest;
using harness::jstr;
using progress::heard;
using progress::recording_listener;

namespace {

using harness::REGISTRY_ERROR;

// Calls the native convert function straight from C++ with the scripted registry behind it, and
// checks what a caller can see of it: the returned code, the pending Java exception, the trace
// line and the percentages a listener heard. A test scripts a status, a list of reports or a hook,
// runs convert, then reads the outcome back from the listener and the fake's logs. The first tests
// cover statuses and plain reporting. The later ones cover where a report goes when the listener
// has thrown, when the conversion has ended, when another thread sends it, or when two conversions
// overlap or nest.
class Conversion : public BridgeTest {
protected:
    jint convert(const char *path, jobject listener) {
        return Java_com_quarn_swinv_core_BrindleRegistry_convert(env_, cls_, jstr(path), listener);
    }
};

TEST_F(Conversion, EachStatusGivesItsResultCodeAndTraceLine) {
    // Status and result are separate scales: status 0 is success but gives 8, while status 22
    // gives 1. A caller must not take a nonzero result for a failure.
    struct Case {
        int status;
        jint result;
        const char *trace_line;
    } cases[] = {
        {22, 1, "convert: FILE_NOT_FOUND"},      {20, 2, "convert: NO_REG_ACCESS"},
        {23, 3, "convert: NO_FILE_ACCESS"},      {24, 4, "convert: UNZIP_ERROR"},
        {25, 5, "convert: CANT_CREATE_TMP_DIR"}, {26, 6, "convert: UNZIP_NOT_INSTALLED"},
        {2304, 7, "convert: BAD_REGISTRY_FILE"}, {0, 8, "convert: SUCCESS"},
    };
    for (const Case &c : cases) {
        // Resetting comes before the status is set, because reset() puts a new Script in place. It
        // also empties the logs, so the whole-list comparisons below see one row's entries only.
        fake::reset();
        harness::clear_trace();
        fake::script().convert_status = c.status;
        EXPECT_EQ(c.result, convert("/var/old/registry.zip", nullptr)) << "status " << c.status;
        EXPECT_NO_PENDING();
        EXPECT_EQ(std::vector<std::string>{c.trace_line}, harness::trace()) << "status " << c.status;
        // The second argument is the library's reserved one, which the bridge has to pass as null.
        EXPECT_EQ(std::vector<std::string>{"instdb_convert_registry(\"/var/old/registry.zip\", null)"}, fake::calls());
    }
}

TEST_F(Conversion, UnknownStatusRaisesRegistryErrorAndReturnsTwo) {
    // Several of these lie next to or mirror a known status: 21 sits between 20 and 22, 2305
    // follows 2304, and -22 is 22 negated. A range check or a dropped sign would show here.
    for (int status : {21, -1, 1, -22, 2305}) {
        fake::reset();
        harness::clear_trace();
        fake::script().convert_status = status;
        // Status 20 gives 2 as well, so only the pending exception tells an unknown status from
        // NO_REG_ACCESS.
        EXPECT_EQ(2, convert(nullptr, nullptr)) << "status " << status;
        EXPECT_PENDING(REGISTRY_ERROR, "convert: unknown return value");
        EXPECT_EQ(std::vector<std::string>{"convert: UNKNOWN ERROR: " + std::to_string(status)}, harness::trace());
        EXPECT_EQ(std::vector<std::string>{"instdb_convert_registry(null, null)"}, fake::calls());
    }
}

TEST_F(Conversion, ReportsReachTheListenerOnTheFullBand) {
    std::vector<int> expected;
    // The fake passes on each number as scripted, so any difference comes from the bridge's
    // scaling. Reports 56, 57 and 58 are expected as 56, 56 and 57, so 56 is heard twice and 58
    // not at all.
    for (int percent = 0; percent <= 100; ++percent) {
        fake::script().convert_progress.push_back(percent);
        // The double arithmetic loses one at these three.
        expected.push_back(percent == 29 || percent == 57 || percent == 58 ? percent - 1 : percent);
    }
    jobject listener = recording_listener();
    EXPECT_EQ(8, convert("/old", listener));
    EXPECT_NO_PENDING();
    EXPECT_EQ(expected, heard(listener));
}

TEST_F(Conversion, NullListenerHearsNothingAndConversionRuns) {
    // The fake calls the progress function for each entry without testing it for null, so the
    // bridge must hand over a callable one even when there is no listener.
    fake::script().convert_progress = {0, 50, 100};
    fake::script().convert_status = 23;
    EXPECT_EQ(3, convert("/old", nullptr));
    EXPECT_NO_PENDING();
    EXPECT_EQ(std::vector<std::string>{"convert: NO_FILE_ACCESS"}, harness::trace());
}

TEST_F(Conversion, ThrowingListenerSilencesLaterReportsAndItsExceptionReachesTheCaller) {
    // The argument 2 makes the listener throw on its second report. That report is still recorded,
    // so 10 and 20 are heard, while the fake goes on to send 30 and 40, which must be dropped.
    fake::script().convert_progress = {10, 20, 30, 40};
    jobject listener = recording_listener(2);
    EXPECT_EQ(8, convert("/old", listener));
    EXPECT_PENDING("java.lang.IllegalStateException", "listener refuses 20");
    EXPECT_EQ((std::vector<int>{10, 20}), heard(listener));

    // With an unknown status too, the listener's exception is the one kept.
    fake::reset();
    harness::clear_trace();
    fake::script().convert_progress = {5, 6};
    // Status 21 alone would raise the registry error. The trace line and the result 2 still
    // appear, and only the exception gives way to the listener's.
    fake::script().convert_status = 21;
    listener = recording_listener(1);
    EXPECT_EQ(2, convert("/old", listener));
    EXPECT_PENDING("java.lang.IllegalStateException", "listener refuses 5");
    EXPECT_EQ(std::vector<int>{5}, heard(listener));
    EXPECT_EQ(std::vector<std::string>{"convert: UNKNOWN ERROR: 21"}, harness::trace());
}

TEST_F(Conversion, ReportsOutsideTheRunningConversionReachNoListener) {
    // The progress function takes a percentage and nothing else, so it can't carry its listener
    // along. Keeping the pointer lets the test call it once the conversion is over.
    instdb_progress_fn kept = nullptr;
    fake::script().convert_hook = [&kept](const char *, instdb_progress_fn progress) {
        kept = progress;
        progress(10);
        // A thread that set no relay up: its report goes nowhere, and it
        // never touches this thread's JNIEnv or listener.
        std::thread stranger([progress] { progress(40); });
        // Joining before the next report fixes the order. The 20 that follows shows that the other
        // thread's call left this thread's relay in place.
        stranger.join();
        progress(20);
        return 0;
    };
    jobject listener = recording_listener();
    EXPECT_EQ(8, convert("/old", listener));
    EXPECT_NO_PENDING();
    ASSERT_NE(nullptr, kept);
    // The conversion has returned: its relay is gone although the listener
    // reference is still alive in this frame.
    kept(30);
    EXPECT_NO_PENDING();
    EXPECT_EQ((std::vector<int>{10, 20}), heard(listener));
}

// Threads take their turns strictly in order, so that the reports of two
// conversions interleave the same way every run.
class TurnTaking {
public:
    // The turn number only grows, so waiting for a turn that has already passed would never end.
    void wait_for(int turn) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return turn_ == turn; });
    }
    void pass() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++turn_;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int turn_ = 0;
};

TEST_F(Conversion, TwoThreadsConvertingAtOnceEachHearTheirOwnReports) {
    // None of these values is among the three that lose one to rounding, so the lists can be
    // compared as they stand.
    const std::vector<int> reports[2] = {{11, 31, 51, 71}, {22, 42, 62, 82}};
    const int statuses[2] = {0, 22};
    TurnTaking turns;
    // Turn 0 opens once both conversions are inside the registry library,
    // with their relays set up; then the threads report alternately.
    std::mutex entry_mutex;
    std::condition_variable entered_changed;
    int entered = 0;
    fake::script().convert_hook = [&](const char *path, instdb_progress_fn progress) {
        const int me = std::string(path) == "/b" ? 1 : 0;
        {
            // A meeting point for both threads. Without it, the first could report 11 before the
            // second had entered the library, and their relays would not yet exist side by side.
            std::unique_lock<std::mutex> lock(entry_mutex);
            ++entered;
            entered_changed.notify_all();
            entered_changed.wait(lock, [&] { return entered == 2; });
        }
        for (std::size_t i = 0; i < reports[me].size(); ++i) {
            // Thread 0 takes turns 0, 2, 4 and 6, thread 1 takes 1, 3, 5 and 7, so the reports go
            // out as 11, 22, 31, 42 and so on.
            turns.wait_for(static_cast<int>(2 * i) + me);
            progress(reports[me][i]);
            turns.pass();
        }
        return statuses[me];
    };

    // A local reference is valid only in the thread that made it, so the listeners cross to the
    // other threads as global references.
    jobject listeners[2] = {env_->NewGlobalRef(recording_listener()), env_->NewGlobalRef(recording_listener())};
    jint results[2] = {-1, -1};
    bool attached[2] = {false, false}, raised[2] = {false, false};
    jclass receiver = cls_;
    auto run = [&](int me) {
        JNIEnv *env = nullptr;
        if (harness::jvm()->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr) != JNI_OK) return;
        attached[me] = true;
        jstring path = env->NewStringUTF(me == 0 ? "/a" : "/b");
        results[me] = Java_com_quarn_swinv_core_BrindleRegistry_convert(env, receiver, path, listeners[me]);
        // The exception is noted before it is cleared, and the main thread checks the flag after
        // the join. Each thread writes its own slots only, so the arrays need no lock.
        raised[me] = env->ExceptionCheck();
        env->ExceptionClear();
        env->DeleteLocalRef(path);
        harness::jvm()->DetachCurrentThread();
    };
    std::thread first(run, 0), second(run, 1);
    first.join();
    second.join();

    for (int me : {0, 1}) {
        ASSERT_TRUE(attached[me]);
        EXPECT_FALSE(raised[me]) << "thread " << me;
        EXPECT_EQ(reports[me], heard(listeners[me])) << "thread " << me;
        env_->DeleteGlobalRef(listeners[me]);
    }
    EXPECT_EQ(8, results[0]);
    EXPECT_EQ(1, results[1]);
}

// A listener that converts from inside setProgress: its own conversion
// relays to its own listener, and the outer one's later reports still reach
// the outer listener.
TEST_F(Conversion, ConversionStartedByAListenerKeepsBothRelays) {
    progress::load_bridge_into_jvm();
    ASSERT_FALSE(env_->ExceptionCheck());
    // The call log is compared whole at the end, so whatever came before this point must be gone
    // from it.
    fake::reset();
    // One hook serves both conversions and tells them apart by path, since the inner call enters
    // it while the outer one is still running.
    fake::script().convert_hook = [](const char *path, instdb_progress_fn progress) {
        if (std::string(path) == "/inner") {
            progress(50);
            return 22;
        }
        progress(10);
        progress(20);
        return 0;
    };
    jobject inner = recording_listener();
    jobject outer =
        harness::new_object("com/quarn/swinv/testing/NestedConversionListener",
                            "(Ljava/lang/String;Lcom/quarn/swinv/testing/RecordingListener;)V", jstr("/inner"), inner);
    EXPECT_EQ(8, convert("/outer", outer));
    EXPECT_NO_PENDING();
    EXPECT_EQ((std::vector<int>{10, 20}), heard(outer));
    EXPECT_EQ(std::vector<int>{50}, heard(inner));
    // The inner conversion ended with status 22, which gives result 1, while the outer one
    // returned 8: neither result leaks into the other.
    EXPECT_EQ(1, harness::call_int(outer, "innerResult", "()I"));
    EXPECT_EQ((std::vector<std::string>{"instdb_convert_registry(\"/outer\", null)",
                                        "instdb_convert_registry(\"/inner\", null)"}),
              fake::calls());
}

} // namespace
