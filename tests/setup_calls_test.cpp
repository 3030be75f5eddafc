// SPDX-License-Identifier: Apache-2.0
// Availability and set-up calls, the class cache, and the raisers' rules.
#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "jvm_harness.h"

#include <dlfcn.h>

#include <cstdlib>

using harness::BridgeTest;
using harness::jstr;

namespace {

using harness::NOT_AVAILABLE;
using harness::REGISTRY_ERROR;

class SetupCalls : public BridgeTest {};

// Flag 5 must lead to a query with mode 0, answered by can_read, and flag 6 to mode 2, answered by
// can_write. The first three rows give the two permissions opposite answers, so asking for the
// wrong one flips the result: with flag 6, can_read 1 and can_write 0 the answer must be
// JNI_FALSE. The last row has the library answer 7, which must still reach Java as exactly
// JNI_TRUE.
TEST_F(SetupCalls, AccessFlagsAskForReadOrReadWrite) {
    struct Case {
        jint flag;
        int can_read, can_write;
        jboolean expected;
        const char *call;
    } cases[] = {
        {5, 1, 0, JNI_TRUE, "instdb_can_access_registry(0)"},
        {5, 0, 1, JNI_FALSE, "instdb_can_access_registry(0)"},
        {6, 1, 0, JNI_FALSE, "instdb_can_access_registry(2)"},
        {6, 1, 7, JNI_TRUE, "instdb_can_access_registry(2)"},
    };
    for (const Case &c : cases) {
        // The recorded calls are compared as a whole list, so each row has to start from an empty
        // one.
        fake::reset();
        fake::script().can_read = c.can_read;
        fake::script().can_write = c.can_write;
        EXPECT_EQ(c.expected, Java_com_quarn_swinv_core_BrindleRegistry_isRegistryAvailable(env_, cls_, c.flag))
            << "flag " << c.flag;
        EXPECT_NO_PENDING();
        EXPECT_EQ(std::vector<std::string>{c.call}, fake::calls());
    }
}

TEST_F(SetupCalls, InvalidAccessFlagRaisesWithoutAskingTheRegistry) {
    // 4 and 7 sit just outside the two accepted flags, and -5 would pass if the sign were dropped.
    for (jint flag : {0, 4, 7, -1, -5}) {
        EXPECT_EQ(JNI_FALSE, Java_com_quarn_swinv_core_BrindleRegistry_isRegistryAvailable(env_, cls_, flag));
        EXPECT_PENDING(REGISTRY_ERROR, "isRegistryAvailable: invalid access flag");
    }
    // Nothing resets the fake inside the loop, so this one check covers all five flags.
    EXPECT_TRUE(fake::calls().empty());
}

TEST_F(SetupCalls, AlternateRootNeedsReadAccessOnly) {
    // Write access is refused here, so the calls below would raise if the native asked for more
    // than reading.
    fake::script().can_write = 0;
    Java_com_quarn_swinv_core_BrindleRegistry_setAlternateRoot(env_, cls_, jstr("/opt/alt"));
    EXPECT_NO_PENDING();
    // A null root is passed on to the library as null, after the same access check as a real path.
    Java_com_quarn_swinv_core_BrindleRegistry_setAlternateRoot(env_, cls_, nullptr);
    EXPECT_NO_PENDING();
    EXPECT_EQ((std::vector<std::string>{"instdb_can_access_registry(0)", "instdb_set_alternate_root(\"/opt/alt\")",
                                        "instdb_can_access_registry(0)", "instdb_set_alternate_root(null)"}),
              fake::calls());
}

TEST_F(SetupCalls, AlternateRootRefusedWhenRegistryCannotBeRead) {
    fake::script().can_read = 0;
    Java_com_quarn_swinv_core_BrindleRegistry_setAlternateRoot(env_, cls_, jstr("/opt/alt"));
    EXPECT_PENDING(NOT_AVAILABLE, "setAlternateRoot: registry not available");
    // The list ends at the access query: a refused root is never handed to the library.
    EXPECT_EQ(std::vector<std::string>{"instdb_can_access_registry(0)"}, fake::calls());
}

// 20 and 22 are the neighbours of the failing status and -21 is its negative, so a range check or
// a lost sign would show. Statuses other than 21, even nonzero ones, count as success and raise
// nothing.
TEST_F(SetupCalls, InitializeFailsOnlyOnStatus21) {
    struct Case {
        int status;
        jboolean expected;
    } cases[] = {{21, JNI_FALSE}, {0, JNI_TRUE}, {20, JNI_TRUE}, {22, JNI_TRUE}, {-21, JNI_TRUE}};
    for (const Case &c : cases) {
        fake::reset();
        fake::script().initialize_status = c.status;
        EXPECT_EQ(c.expected, Java_com_quarn_swinv_core_BrindleRegistry_initializeNoConversion(env_, cls_, jstr("/r")))
            << "status " << c.status;
        EXPECT_NO_PENDING();
        EXPECT_EQ(std::vector<std::string>{"instdb_initialize(4, \"/r\")"}, fake::calls());
    }
    fake::reset();
    EXPECT_EQ(JNI_TRUE, Java_com_quarn_swinv_core_BrindleRegistry_initializeNoConversion(env_, cls_, nullptr));
    EXPECT_EQ(std::vector<std::string>{"instdb_initialize(4, null)"}, fake::calls());
}

TEST_F(SetupCalls, OldRegistryNameIsCopiedAndFreedOnce) {
    fake::script().old_registry_name = "/var/lib/swinv/old-registry.zip";
    jstring name = Java_com_quarn_swinv_core_BrindleRegistry_getOldRegistryName(env_, cls_);
    EXPECT_NO_PENDING();
    EXPECT_EQ("/var/lib/swinv/old-registry.zip", harness::text(name).value_or("(null)"));
    // problems() at tear-down reports the string if it was not freed, or
    // freed twice.
    fake::script().old_registry_name.reset();
    // Having no old registry name is an answer, not a failure: Java gets null with nothing
    // pending.
    EXPECT_EQ(nullptr, Java_com_quarn_swinv_core_BrindleRegistry_getOldRegistryName(env_, cls_));
    EXPECT_NO_PENDING();
}

// A name in standard UTF-8 (as file names usually are) arrives whole: its
// four-byte character as a surrogate pair, not garbled.
TEST_F(SetupCalls, OldRegistryNameInStandardUtf8ArrivesWhole) {
    fake::script().old_registry_name = "/srv/\xF0\x9F\x93\xA6/old.zip";
    jstring name = Java_com_quarn_swinv_core_BrindleRegistry_getOldRegistryName(env_, cls_);
    EXPECT_NO_PENDING();
    // NewStringUTF takes modified UTF-8, where a character beyond U+FFFF is written as two
    // surrogates of three bytes each. F0 9F 93 A6 above is U+1F4E6, whose surrogates are D83D and
    // DCE6, hence ED A0 BD and ED B3 A6. The comparison runs in Java, on the UTF-16 units that the
    // caller would see.
    jstring expected = env_->NewStringUTF("/srv/\xED\xA0\xBD\xED\xB3\xA6/old.zip");
    EXPECT_TRUE(harness::call_boolean(name, "equals", "(Ljava/lang/Object;)Z", expected))
        << harness::text(name).value_or("(null)");
}

// A raiser finding an exception already pending raises nothing of its own.
TEST_F(SetupCalls, RaiserKeepsAnEarlierPendingException) {
    jclass state_error = harness::find_class("java/lang/IllegalStateException");
    env_->ThrowNew(state_error, "earlier");
    // Flag 9 is invalid and would raise RegistryError by itself. The raiser has to look for a
    // pending exception first, because JNI does not allow class lookups or throws while one is
    // waiting.
    EXPECT_EQ(JNI_FALSE, Java_com_quarn_swinv_core_BrindleRegistry_isRegistryAvailable(env_, cls_, 9));
    EXPECT_PENDING("java.lang.IllegalStateException", "earlier");
}

class ClassCache : public BridgeTest {
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the choice is already made when
    // set-up runs, and each test starts with an empty cache.
    ClassCache() { load_cache_ = false; }

    void load() {
        Java_com_quarn_swinv_core_BrindleRegistry_loadClasses(env_, cls_);
        EXPECT_NO_PENDING();
    }
    void cleanup() {
        Java_com_quarn_swinv_core_BrindleRegistry_cleanup(env_, cls_);
        EXPECT_NO_PENDING();
    }
    // loopback goes through every reader and the builder: it works only with
    // the whole cache in place.
    bool round_trip_works() {
        jobject description =
            harness::new_object("com/quarn/swinv/core/ComponentReference", "(Ljava/lang/String;ILjava/lang/String;)V",
                                harness::jstr("com.example.cache"), 3, harness::jstr("1.0"));
        jobject rebuilt = Java_com_quarn_swinv_core_BrindleRegistry_loopback(env_, cls_, description);
        // The exception behind a null result is left pending on purpose: the caller checks it with
        // EXPECT_PENDING straight after a failed round trip.
        if (rebuilt == nullptr) return false;
        EXPECT_EQ("com.example.cache", harness::string_of(rebuilt, "getID").value_or("(null)"));
        return true;
    }
};

// Each class slot holds one global reference: checked JNI aborts the process
// on a DeleteGlobalRef of a reference already deleted, so the sequence below
// also proves that nothing is deleted twice.
TEST_F(ClassCache, CleanupEmptiesTheCacheAndLoadingFillsItAgain) {
    cleanup(); // before any load: nothing to delete
    EXPECT_FALSE(round_trip_works());
    // This check also has to clear the exception, since load() below expects to end with nothing
    // pending.
    EXPECT_PENDING(REGISTRY_ERROR, "loopback: classes not loaded; call BrindleRegistry.load() first");

    load();
    load(); // replaces what the first load made
    EXPECT_TRUE(round_trip_works());
    EXPECT_NO_PENDING();

    cleanup();
    // The second cleanup in a row finds slots that the first one emptied, so it must neither
    // delete nor raise.
    cleanup();
    EXPECT_FALSE(round_trip_works());
    EXPECT_PENDING(REGISTRY_ERROR, "loopback: classes not loaded; call BrindleRegistry.load() first");

    load();
    EXPECT_TRUE(round_trip_works());
    EXPECT_NO_PENDING();
    cleanup();
}

} // namespace

namespace {

// Runs in a JVM whose class path lacks the swinv classes.
class IsolatedMissingClasses : public BridgeTest {
protected:
    // Loading the cache during set-up would fail here, as the classes it needs are absent.
    IsolatedMissingClasses() { load_cache_ = false; }
    void SetUp() override {
        // Only the presence of the variable counts. GTEST_SKIP returns from SetUp, so the base
        // set-up and the test body do not run in an ordinary process.
        if (std::getenv("SWINV_TEST_CLASSPATH") == nullptr) GTEST_SKIP() << "needs a class path without swinv";
        BridgeTest::SetUp();
    }
};

// Each raiser must look up its exception class before it can throw. When that lookup fails, the
// NoClassDefFoundError it left is what the caller sees. Flag 9 leads to the raiser of
// RegistryError, and refused read access to the one of RegistryNotAvailableException.
TEST_F(IsolatedMissingClasses, RaiserLeavesTheClassLookupErrorPending) {
    EXPECT_EQ(JNI_FALSE, Java_com_quarn_swinv_core_BrindleRegistry_isRegistryAvailable(env_, cls_, 9));
    EXPECT_PENDING("java.lang.NoClassDefFoundError", "com/quarn/swinv/core/RegistryError");
    fake::script().can_read = 0;
    Java_com_quarn_swinv_core_BrindleRegistry_setAlternateRoot(env_, cls_, nullptr);
    EXPECT_PENDING("java.lang.NoClassDefFoundError", "com/quarn/swinv/core/RegistryNotAvailableException");
}

TEST_F(IsolatedMissingClasses, LoadingStopsAtTheFirstMissingClass) {
    Java_com_quarn_swinv_core_BrindleRegistry_loadClasses(env_, cls_);
    // The error names the first class asked for; a lookup continued past it would run with an
    // exception pending.
    EXPECT_PENDING("java.lang.NoClassDefFoundError", "com/quarn/swinv/core/ComponentDescription");
    // Nothing was kept, so cleaning up deletes nothing.
    Java_com_quarn_swinv_core_BrindleRegistry_cleanup(env_, cls_);
    EXPECT_NO_PENDING();
}

} // namespace

namespace {

using harness::NULL_POINTER;
using harness::REGISTRY_ERROR;

constexpr const char *IO_EXCEPTION = "java.io.IOException";

// cleanup leaves the registry's file whole: after the class cache, the
// registry library closes its connection.
TEST_F(ClassCache, CleanupClosesTheRegistryAfterReleasingTheCache) {
    load();
    // Drops whatever loading recorded, so that the list below holds the calls of cleanup alone.
    fake::reset();
    cleanup();
    EXPECT_EQ(std::vector<std::string>{"instdb_close()"}, fake::calls());
    EXPECT_FALSE(round_trip_works());
    EXPECT_PENDING(REGISTRY_ERROR, "loopback: classes not loaded; call BrindleRegistry.load() first");
    // A library that cannot close now (a call under way) changes nothing
    // for Java.
    fake::reset();
    // The cache is already empty at this point, so this also shows that closing is requested
    // whether or not classes were loaded.
    fake::script().close_status = 0;
    cleanup();
    EXPECT_EQ(std::vector<std::string>{"instdb_close()"}, fake::calls());
}

class Backup : public BridgeTest {};

// The message is the method name, a colon and the library's reason, or a fixed text for that
// status when there is no reason. The prefix is added whatever the reason says, so one that starts
// with "backup failed" gives "backup: backup failed: ...". A null exception in a row means that
// nothing may be raised.
TEST_F(Backup, EachStatusIsItsException) {
    struct Case {
        int status;
        const char *reason; // null: the library gives none
        const char *exception;
        std::string message;
    } cases[] = {
        {INSTDB_BACKUP_SUCCESS, nullptr, nullptr, ""},
        {INSTDB_BACKUP_CANT_CREATE_FILE, "cannot write /x/y: /x is not a directory", IO_EXCEPTION,
         "backup: cannot write /x/y: /x is not a directory"},
        {INSTDB_BACKUP_CANT_CREATE_FILE, nullptr, IO_EXCEPTION, "backup: the file cannot be written"},
        {INSTDB_BACKUP_NO_REG_ACCESS, "backup failed: registry /r/registry.db: file is not a database", REGISTRY_ERROR,
         "backup: backup failed: registry /r/registry.db: file is not a database"},
        {INSTDB_BACKUP_NO_REG_ACCESS, nullptr, REGISTRY_ERROR, "backup: the registry cannot be read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.reason ? c.reason : " without a reason"));
        fake::reset();
        fake::script().backup_status = c.status;
        // Set only when the row has a reason; otherwise the fake gives none and the fallback text
        // is used.
        if (c.reason) fake::script().failure_reasons["instdb_backup"] = c.reason;
        Java_com_quarn_swinv_core_BrindleRegistry_backup(env_, cls_, harness::jstr("/x/y"));
        if (c.exception)
            EXPECT_PENDING(c.exception, c.message);
        else
            EXPECT_NO_PENDING();
        // Requests for a reason do not appear in this list, so it is the same for success and
        // failure.
        EXPECT_EQ(std::vector<std::string>{"instdb_backup(\"/x/y\")"}, fake::calls());
    }
}

TEST_F(Backup, ANullFileIsRefusedWithoutAskingTheRegistry) {
    Java_com_quarn_swinv_core_BrindleRegistry_backup(env_, cls_, nullptr);
    // The null is caught in the bridge and raised as its own exception, before any library call.
    EXPECT_PENDING(NULL_POINTER, "backup: file is null");
    EXPECT_TRUE(fake::calls().empty());
}

// In a process whose registry library has neither instdb_close nor
// instdb_backup (the fake built without them comes first on the library
// path); without that library first, this suite skips.
class IsolatedWithoutClose : public ClassCache {
protected:
    void SetUp() override {
        // dlsym with RTLD_DEFAULT searches the libraries loaded in this process, so finding the
        // symbol means that the ordinary library is in use.
        if (dlsym(RTLD_DEFAULT, "instdb_close") != nullptr)
            GTEST_SKIP() << "needs a registry library without instdb_close";
        ClassCache::SetUp();
    }
};

TEST_F(IsolatedWithoutClose, CleanupReleasesTheCacheAloneAndBackupRaises) {
    // SetUp looks only for instdb_close. The last part of this test needs instdb_backup to be
    // absent too, so it stops here if it is not.
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "instdb_backup"), nullptr);
    load();
    EXPECT_TRUE(round_trip_works());
    fake::reset();
    cleanup();
    // Without instdb_close the cleanup makes no library call, yet the failed round trip below
    // shows that the cache was still released.
    EXPECT_TRUE(fake::calls().empty());
    EXPECT_FALSE(round_trip_works());
    EXPECT_PENDING(REGISTRY_ERROR, "loopback: classes not loaded; call BrindleRegistry.load() first");
    // The cache is filled again, so an empty one cannot be the cause of the error that backup
    // raises below.
    load();
    EXPECT_TRUE(round_trip_works());
    fake::reset();
    Java_com_quarn_swinv_core_BrindleRegistry_backup(env_, cls_, harness::jstr("/x/y"));
    EXPECT_PENDING(REGISTRY_ERROR, "backup: the registry library cannot make backups");
    EXPECT_TRUE(fake::calls().empty());
    cleanup();
}

} // namespace
