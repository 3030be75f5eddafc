// SPDX-License-Identifier: Apache-2.0
// getAllComponents and getSystemComponents: what they list, what they
// report, and what they release.
#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "component_objects.h"
#include "progress_support.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using harness::BridgeTest;
using progress::heard;
using progress::recording_listener;

namespace {

using harness::NOT_AVAILABLE;
using harness::REGISTRY_ERROR;

// Selects which of the two native listings a test drives. All marks broken components after its
// fetch and reports over the whole range 0 to 100. System has no marking step, and its loop
// reports from 50 up, since the first half belongs to the progress that the registry sends while
// it reads packages.
enum class Method { All, System };

// The Java method name, which the bridge's exception messages begin with. The tests build expected
// messages from it, such as "getAllComponents: registry not available", and also use it to label
// failures.
const char *name_of(Method method) { return method == Method::All ? "getAllComponents" : "getSystemComponents"; }

// Where the two listings differ, as columns of one table.
struct MethodRow {
    // Picks the native method in list() and the script field that script_listed() fills.
    Method method;
    // Compared with array_calls(), so it would also show a release. No free is listed in either
    // row: an array that was never handed over must not be released, not even as a null.
    std::vector<std::string> null_array_calls; // fetching and marking an array that is null
    // The whole trace of a listing without an array, compared line by line. Both rows end in an
    // empty string because the listings close their trace with an empty line.
    std::vector<std::string> null_array_trace;
    // Ten of 25 records are 40 percent. All reports that as it is, 40, while System maps it onto
    // the second half: 50 + 40 / 2 = 70. The failure tests use this as the only report heard
    // before the listing breaks off.
    int first_report_of_25; // the loop's report after ten of 25 records
};

// One row for each listing. A null array is still passed to the marking call in the All row, which
// is why "instdb_flag_broken_components(null)" is expected there, while the System row goes
// straight from the fetch to the count.
const MethodRow kMethods[] = {
    {Method::All,
     {"instdb_can_access_registry(0)", "instdb_get_xall()", "instdb_flag_broken_components(null)"},
     {"instdb_is_available", "instdb_is_available true", "instdb_get_xall", "instdb_get_xall returns 0x0",
      "instdb_flag_broken", "instdb_flag_broken returns", "instdb_get_xall count: 0", ""},
     40},
    {Method::System,
     {"instdb_can_access_registry(0)", "instdb_get_sys_pkgs()"},
     {"instdb_is_available", "instdb_is_available true", "instdb_get_pkg_db", "instdb_get_pkg_db returns 0x0",
      "instdb_get_pkg_db count: 0", ""},
     70},
};

// Builds count distinct records whose place can be read back from their fields: records(2) gives
// c1 with version 1.0 and instance 1, then c2 with version 1.1 and instance 2. Their relation
// arrays are empty but not null, so building a description from one makes the fake hand out
// further arrays after A1.
std::vector<fake::Record> records(int count) {
    std::vector<fake::Record> made(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        made[static_cast<std::size_t>(i)].id = "c" + std::to_string(i + 1);
        made[static_cast<std::size_t>(i)].version = "1." + std::to_string(i);
        made[static_cast<std::size_t>(i)].instance = i + 1;
    }
    return made;
}

using objects::address;

// Vector access that fails the test at once when the Java call raised.
void expect_no_exception() { EXPECT_FALSE(harness::env()->ExceptionCheck()) << "a Java call raised"; }

// Reads the size through Java and turns a raised exception into a test failure. The failure does
// not stop the test, so the returned number means something only when no failure was recorded.
jint vector_size(jobject vector) {
    const jint size = harness::call_int(vector, "size", "()I");
    expect_no_exception();
    return size;
}

// Returns a new local reference that the caller owns. Loops over many elements delete it on each
// turn, as the references would otherwise pile up in the current native frame.
jobject element_at(jobject vector, jint index) {
    jobject element = harness::call_object(vector, "elementAt", "(I)Ljava/lang/Object;", index);
    expect_no_exception();
    return element;
}

// JNI counts a null reference as an instance of every class, so a null object passes here. Where
// null matters, the callers check for it first.
bool instance_of(jobject object, const char *class_name) {
    JNIEnv *env = harness::env();
    jclass wanted = harness::find_class(class_name);
    const bool is = env->IsInstanceOf(object, wanted) == JNI_TRUE;
    env->DeleteLocalRef(wanted);
    return is;
}

// The IDs of the descriptions in a vector, in order.
std::vector<std::string> ids(jobject vector) {
    // Walks the vector by index and checks the class of each element on the way, so a test that
    // only compares IDs also proves that the vector holds component descriptions. An element
    // without an ID shows as "(null)" instead of being skipped, which keeps the positions right.
    std::vector<std::string> found;
    const jint size = vector_size(vector);
    for (jint i = 0; i < size; ++i) {
        jobject element = element_at(vector, i);
        EXPECT_TRUE(instance_of(element, "com/quarn/swinv/core/ComponentDescription"));
        found.push_back(harness::string_of(element, "getID").value_or("(null)"));
        harness::env()->DeleteLocalRef(element);
    }
    return found;
}

// The expected side of ids(): it writes a missing ID as the same "(null)", so that the two lists
// can be compared directly.
std::vector<std::string> ids_of(const std::vector<fake::Record> &listed) {
    std::vector<std::string> found;
    for (const fake::Record &record : listed) found.push_back(record.id.value_or("(null)"));
    return found;
}

// The listed array is the first the fake hands out, A1; the builder frees
// the relation arrays that it asks for itself.
bool releases_listed_array(const std::string &call) {
    // A release of null counts too, so that a listing which frees an array it never got shows up
    // in the comparisons instead of being filtered out.
    return call == "instdb_free_component_array(A1)" || call == "instdb_free_component_array(null)";
}

// The calls that fetch, mark and release the listed array, leaving out what
// the builder asks of each record.
std::vector<std::string> array_calls() {
    // Filters the call log down to the listing's own steps and keeps their order, so the tests can
    // check that the access test comes first and the release last without spelling out what was
    // asked of each record.
    std::vector<std::string> kept;
    for (const std::string &call : fake::calls()) {
        // The opening bracket belongs to each name, so a longer function name with the same
        // beginning does not match. One call can match at most one of these four names and is
        // therefore kept once.
        for (const char *name : {"instdb_can_access_registry(", "instdb_get_xall(", "instdb_flag_broken_components(",
                                 "instdb_get_sys_pkgs("}) {
            // rfind with position 0 looks at the very beginning of the text only, which makes it a
            // test for a prefix.
            if (call.rfind(name, 0) == 0) kept.push_back(call);
        }
        if (releases_listed_array(call)) kept.push_back(call);
    }
    return kept;
}

// Only the releases, for tests where the fetch itself is not in question. Comparing the result
// with a list of one entry proves that the array was freed exactly once.
std::vector<std::string> listed_array_releases() {
    std::vector<std::string> kept;
    for (const std::string &call : fake::calls()) {
        if (releases_listed_array(call)) kept.push_back(call);
    }
    return kept;
}

// The listing's own trace lines: up to the first line of the builder.
std::vector<std::string> listing_trace() {
    // Stops at the first line that begins with "create_jcomponent", because from there on the
    // lines depend on the records and no longer on the listing. If no such line was written, the
    // whole trace is returned.
    std::vector<std::string> kept;
    for (const std::string &line : harness::trace()) {
        if (line.rfind("create_jcomponent", 0) == 0) break;
        kept.push_back(line);
    }
    return kept;
}

// Calls the native functions directly with the fixture's env_ and cls_, without a Java caller
// between them, so a raised exception stays pending for EXPECT_PENDING to look at.
class Listings : public BridgeTest {
protected:
    // A null listener is a valid argument and means that nobody wants reports. The result is null
    // when the listing raised, and a vector, perhaps an empty one, otherwise.
    jobject list(Method method, jobject listener) {
        return method == Method::All
                   ? Java_com_quarn_swinv_core_BrindleRegistry_getAllComponents(env_, cls_, listener)
                   : Java_com_quarn_swinv_core_BrindleRegistry_getSystemComponents(env_, cls_, listener);
    }
    // Scripts what the method's registry call hands over.
    static void script_listed(Method method, std::optional<std::vector<fake::Record>> listed) {
        (method == Method::All ? fake::script().all : fake::script().system) = std::move(listed);
    }
};

// The full path of a listing that succeeds: access test, fetch, marking, building in order,
// release. The call list pins the marking between fetch and release, and shows that it is given
// the same array A1 that is freed at the end.
TEST_F(Listings, AllComponentsListsTheMarkedRecordsInOrderAndReleasesTheArray) {
    fake::script().all = records(3);
    jobject vector = list(Method::All, recording_listener());
    EXPECT_NO_PENDING();
    ASSERT_NE(nullptr, vector);
    EXPECT_TRUE(instance_of(vector, "java/util/Vector"));
    EXPECT_EQ((std::vector<std::string>{"c1", "c2", "c3"}), ids(vector));
    EXPECT_EQ((std::vector<std::string>{"instdb_can_access_registry(0)", "instdb_get_xall()",
                                        "instdb_flag_broken_components(A1)", "instdb_free_component_array(A1)"}),
              array_calls());
    // Word for word: the trace lines are a contract with whoever reads the log.
    EXPECT_EQ(
        (std::vector<std::string>{"instdb_is_available", "instdb_is_available true", "instdb_get_xall",
                                  "instdb_get_xall returns " + address(fake::array_handle(1)), "instdb_flag_broken",
                                  "instdb_flag_broken returns", "instdb_get_xall count: 3", ""}),
        listing_trace());
    // Full descriptions, not identity only.
    jobject first = element_at(vector, 0);
    // The values come from records(): the first record has version "1." + 0 and instance 0 + 1.
    EXPECT_EQ("1.0", harness::string_of(first, "getVersion").value_or("(null)"));
    EXPECT_EQ(1, harness::call_int(first, "getInstance", "()I"));
    expect_no_exception();
}

// The System counterpart, with a null listener. Its call list has no marking step, and its trace
// speaks of instdb_get_pkg_db although the registry function called is instdb_get_sys_pkgs; the
// texts are compared as they are written.
TEST_F(Listings, SystemComponentsListsThePackagesInOrderAndReleasesTheArray) {
    fake::script().system = records(2);
    jobject vector = list(Method::System, nullptr);
    EXPECT_NO_PENDING();
    EXPECT_EQ((std::vector<std::string>{"c1", "c2"}), ids(vector));
    EXPECT_EQ((std::vector<std::string>{"instdb_can_access_registry(0)", "instdb_get_sys_pkgs()",
                                        "instdb_free_component_array(A1)"}),
              array_calls());
    // Word for word: the trace lines are a contract with whoever reads the log.
    EXPECT_EQ((std::vector<std::string>{"instdb_is_available", "instdb_is_available true", "instdb_get_pkg_db",
                                        "instdb_get_pkg_db returns " + address(fake::array_handle(1)),
                                        "instdb_get_pkg_db count: 2", ""}),
              listing_trace());
}

// With the trace log on, even a long listing frees its array before it
// returns, so its lines keep their order.
TEST_F(Listings, ALongTracedSystemListingFreesItsArrayBeforeReturning) {
    // The same length as in ALongSystemListingIsFreedOnceAndBeforeTheNextListingAsks, where the
    // trace log is off and the array is freed by another thread. Keep both counts equal, so that
    // the two tests differ in the trace log alone.
    constexpr int count = 5000;
    fake::script().system = records(count);
    jobject vector = list(Method::System, nullptr);
    EXPECT_NO_PENDING();
    ASSERT_NE(nullptr, vector);
    EXPECT_EQ(count, vector_size(vector));
    // array_freed_by() gives nullopt while the array is not freed, so equality with this thread's
    // ID proves two things: the array was gone when the listing returned, and no other thread
    // freed it.
    EXPECT_EQ(std::optional<std::thread::id>(std::this_thread::get_id()), fake::array_freed_by(1));
}

// A registry that answers null is not an error for the listings: the caller gets an empty vector,
// no report and no exception. The default script already answers null for both fetches, so nothing
// is scripted here.
TEST_F(Listings, NoArrayGivesAnEmptyVectorAndReleasesNothing) {
    for (const MethodRow &m : kMethods) {
        fake::reset();
        // The trace is compared as a whole below, so the lines of the previous row must be gone
        // before the next listing runs.
        harness::clear_trace();
        jobject listener = recording_listener();
        jobject vector = list(m.method, listener);
        EXPECT_NO_PENDING();
        ASSERT_NE(nullptr, vector) << name_of(m.method);
        EXPECT_TRUE(ids(vector).empty());
        EXPECT_TRUE(heard(listener).empty());
        EXPECT_EQ(m.null_array_calls, array_calls());
        // Word for word: the trace lines are a contract with whoever reads the log.
        EXPECT_EQ(m.null_array_trace, harness::trace());
    }
}

// An empty array differs from no array in one way that matters: it was handed over, so it has to
// be released once, even though there is nothing to build or to report.
TEST_F(Listings, EmptyArrayGivesAnEmptyVectorAndIsReleased) {
    for (Method method : {Method::All, Method::System}) {
        fake::reset();
        script_listed(method, std::vector<fake::Record>{});
        jobject listener = recording_listener();
        jobject vector = list(method, listener);
        EXPECT_NO_PENDING();
        ASSERT_NE(nullptr, vector) << name_of(method);
        EXPECT_TRUE(ids(vector).empty());
        EXPECT_TRUE(heard(listener).empty());
        EXPECT_EQ(std::vector<std::string>{"instdb_free_component_array(A1)"}, listed_array_releases());
    }
}

// The loop reports after every tenth record and cuts the value down to a whole number. All
// computes done / count * 100 and System 50 + done / count * 50, so 20 of 25 records give 80 and
// 90. The order of the floating-point operations is part of what is tested, as the 500-record
// cases show.
TEST_F(Listings, LoopReportsEveryTenRecordsInDoubleArithmetic) {
    struct Case {
        Method method;
        int count;
        // The count divided by ten, rounded down: nine records give no report, 25 give two, and
        // 1001 give 100. The last few records past a multiple of ten are not reported, so a
        // listing need not end on 100.
        std::size_t reports;
        std::map<std::size_t, int> at; // report index to value
    } cases[] = {
        {Method::All, 9, 0, {}},
        {Method::All, 10, 1, {{0, 100}}},
        {Method::System, 10, 1, {{0, 100}}},
        {Method::All, 25, 2, {{0, 40}, {1, 80}}},
        {Method::System, 25, 2, {{0, 70}, {1, 90}}},
        // After the 290th record: 57.99999999999999 and 28.999999999999996.
        {Method::All, 500, 50, {{27, 56}, {28, 57}, {29, 60}, {49, 100}}},
        {Method::System, 500, 50, {{27, 78}, {28, 78}, {29, 80}, {49, 100}}},
        {Method::All, 1001, 100, {{0, 0}, {1, 1}, {99, 99}}},
    };
    // Among the cases, 500 records pin the rounding: report 28 follows record 290, where exact
    // arithmetic would give 58 and 79, but the expected values are 57 and 78. With 1001 records
    // the first report is 0, since 10 / 1001 is just under one percent, and the last is 99.
    for (const Case &c : cases) {
        fake::reset();
        script_listed(c.method, records(c.count));
        jobject listener = recording_listener();
        jobject vector = list(c.method, listener);
        EXPECT_NO_PENDING();
        ASSERT_NE(nullptr, vector);
        EXPECT_EQ(c.count, vector_size(vector));
        const std::vector<int> values = heard(listener);
        // This must stop the test when it fails, because the loop below indexes values with
        // positions that exist only if all reports arrived.
        ASSERT_EQ(c.reports, values.size()) << name_of(c.method) << " with " << c.count;
        for (const auto &[index, value] : c.at)
            EXPECT_EQ(value, values[index]) << name_of(c.method) << " with " << c.count << ", report " << index;
        // The cases share one native frame, so the references of each are dropped before the next
        // begins.
        env_->DeleteLocalRef(vector);
        env_->DeleteLocalRef(listener);
    }
}

// While the registry reads packages, its own progress of 0 to 100 is passed on as 0 to 50; the
// build loop then continues from 50 to 100.
TEST_F(Listings, SystemRelayMapsTheRegistryProgressOntoTheFirstHalf) {
    // The values probe the rounding: 1 becomes 0.5 and is cut to 0, 99 becomes 49.5 and is cut to
    // 49, and 58 arrives as 28 instead of 29 because 0.58 * 50 falls just below 29 in double
    // arithmetic. Ten records then add a single loop report, 100.
    fake::script().system_progress = {0, 1, 2, 50, 58, 99, 100};
    fake::script().system = records(10);
    jobject listener = recording_listener();
    jobject vector = list(Method::System, listener);
    EXPECT_NO_PENDING();
    EXPECT_EQ(10, vector_size(vector));
    // The relay's seven, then the loop's one.
    EXPECT_EQ((std::vector<int>{0, 0, 1, 25, 28, 49, 50, 100}), heard(listener));
}

// Without a listener there is nobody to call, neither from the loop nor from the registry's
// progress callback, and the listing must still come out complete.
TEST_F(Listings, NullListenerGetsTheFullListingAndNoReports) {
    for (Method method : {Method::All, Method::System}) {
        fake::reset();
        // For System the registry reports progress although no listener was given, so the relay
        // has to cope with the null. 25 records also take the loop past two points where it would
        // report.
        fake::script().system_progress = {10, 60};
        const std::vector<fake::Record> listed = records(25);
        script_listed(method, listed);
        jobject vector = list(method, nullptr);
        EXPECT_NO_PENDING();
        EXPECT_EQ(ids_of(listed), ids(vector)) << name_of(method);
        EXPECT_EQ(std::vector<std::string>{"instdb_free_component_array(A1)"}, listed_array_releases());
    }
}

// A record that cannot be built ends the whole listing: the caller gets null and an exception
// instead of a shortened vector. The array must be released on this path as well.
TEST_F(Listings, FailedBuildDropsTheListingAndReleasesTheArray) {
    for (const MethodRow &m : kMethods) {
        fake::reset();
        std::vector<fake::Record> listed = records(25);
        // Index 11 is the twelfth record, handle #12. It lies after the first report at ten and
        // before the second at twenty, so exactly one report is expected, and the untouched record
        // after it is #13.
        listed[11].type = 3; // not a type the builder knows
        script_listed(m.method, listed);
        jobject listener = recording_listener();
        EXPECT_EQ(nullptr, list(m.method, listener)) << name_of(m.method);
        EXPECT_PENDING(REGISTRY_ERROR, "createComponent: invalid component type");
        // The first ten were reported before the twelfth failed.
        EXPECT_EQ(std::vector<int>{m.first_report_of_25}, heard(listener));
        EXPECT_EQ(std::vector<std::string>{"instdb_free_component_array(A1)"}, listed_array_releases());
        // Nothing is built after the failure.
        EXPECT_TRUE(fake::calls_starting("instdb_get_id(#13)").empty());
    }
}

// The exception of the listener itself must reach the caller unchanged, not wrapped in a registry
// error, and the array must be freed while that exception is pending.
TEST_F(Listings, ThrowingListenerInTheLoopDropsTheListingAndReleasesTheArray) {
    for (const MethodRow &m : kMethods) {
        fake::reset();
        script_listed(m.method, records(25));
        // With the argument 1 the listener raises on its first report. It notes the value before
        // it raises, so heard() still contains that report.
        jobject listener = recording_listener(1);
        EXPECT_EQ(nullptr, list(m.method, listener)) << name_of(m.method);
        EXPECT_PENDING("java.lang.IllegalStateException", "listener refuses " + std::to_string(m.first_report_of_25));
        EXPECT_EQ(std::vector<int>{m.first_report_of_25}, heard(listener));
        EXPECT_EQ(std::vector<std::string>{"instdb_free_component_array(A1)"}, listed_array_releases());
        // The report follows the tenth record, so the eleventh, handle #11, is the first that must
        // not be touched.
        EXPECT_TRUE(fake::calls_starting("instdb_get_id(#11)").empty());
    }
}

// The exception comes up inside the registry's progress callback, before the registry has
// returned. The registry cannot be stopped there and still hands over its array, so the bridge has
// to keep the exception, stay silent for the remaining progress, release the array and build
// nothing.
TEST_F(Listings, ListenerRaisingWhilePackagesAreReadStopsBeforeAnyBuild) {
    // The first value, 10, reaches the listener as 5 and is refused. 20 and 30 would arrive as 10
    // and 15; that heard() holds the 5 alone shows that they were held back.
    fake::script().system_progress = {10, 20, 30};
    fake::script().system = records(3);
    jobject listener = recording_listener(1);
    EXPECT_EQ(nullptr, list(Method::System, listener));
    EXPECT_PENDING("java.lang.IllegalStateException", "listener refuses 5");
    EXPECT_EQ(std::vector<int>{5}, heard(listener));
    EXPECT_EQ((std::vector<std::string>{"instdb_can_access_registry(0)", "instdb_get_sys_pkgs()",
                                        "instdb_free_component_array(A1)"}),
              array_calls());
    // The listed array may be freed but not read: no record is asked for its ID, which is the
    // first thing a build asks for.
    EXPECT_TRUE(fake::calls_starting("instdb_get_id").empty());
    // Word for word: the trace lines are a contract with whoever reads the log.
    EXPECT_EQ((std::vector<std::string>{"instdb_is_available", "instdb_is_available true", "instdb_get_pkg_db"}),
              harness::trace());
}

// The access test guards everything else. When it fails, neither the registry nor the listener
// hears anything more, and the message names the Java method that was called.
TEST_F(Listings, UnreadableRegistryRaisesBeforeAnythingElse) {
    for (Method method : {Method::All, Method::System}) {
        fake::reset();
        harness::clear_trace();
        fake::script().can_read = 0;
        script_listed(method, records(3));
        jobject listener = recording_listener();
        EXPECT_EQ(nullptr, list(method, listener));
        EXPECT_PENDING(NOT_AVAILABLE, std::string(name_of(method)) + ": registry not available");
        // The complete call log is compared here, not the filtered one, so any further call into
        // the registry would fail the test.
        EXPECT_EQ(std::vector<std::string>{"instdb_can_access_registry(0)"}, fake::calls());
        EXPECT_EQ((std::vector<std::string>{"instdb_is_available", "instdb_is_available false"}), harness::trace());
        EXPECT_TRUE(heard(listener).empty());
    }
}

// Two conditions can stop a listing early, and their order is fixed: the access test runs first
// and the class cache is looked at second. The records are scripted but must not be fetched, as
// nothing could be built from them.
TEST_F(Listings, WithoutTheClassCacheRaisesAfterTheAccessTest) {
    // Drops the cached Java classes once for both turns of the loop; the listings do not load them
    // again by themselves but raise.
    Java_com_quarn_swinv_core_BrindleRegistry_cleanup(env_, cls_);
    for (Method method : {Method::All, Method::System}) {
        fake::reset();
        harness::clear_trace();
        script_listed(method, records(3));
        EXPECT_EQ(nullptr, list(method, nullptr));
        EXPECT_PENDING(REGISTRY_ERROR,
                       std::string(name_of(method)) + ": classes not loaded; call BrindleRegistry.load() first");
        EXPECT_EQ(std::vector<std::string>{"instdb_can_access_registry(0)"}, fake::calls());
        EXPECT_EQ((std::vector<std::string>{"instdb_is_available", "instdb_is_available true"}), harness::trace());
    }
}

// The switch variables are read from the environment of the process, so
// each runs in a process of its own with the variable set (to a value, and
// to the empty string); without it these suites skip.
class SwitchedOffListing : public Listings {
protected:
    // Keeps the pointer without copying the name, so it must outlive the fixture; the derived
    // fixtures pass string literals.
    SwitchedOffListing(const char *variable, Method off) : variable_(variable), off_(off) {}
    // Only the presence of the variable counts, so an empty value runs the tests as well.
    // GTEST_SKIP returns from SetUp at once: the fixture below is not set up and the test body
    // does not run.
    void SetUp() override {
        if (std::getenv(variable_) == nullptr) GTEST_SKIP() << "needs " << variable_;
        Listings::SetUp();
    }

    // The switched-off method asks the registry nothing after the access
    // test and reports nothing; the other one lists as usual.
    void expect_switched_off() {
        // The listing that the variable leaves alone. It is run later with the same records, to
        // show that one switch does not turn off both.
        const Method on = off_ == Method::All ? Method::System : Method::All;
        fake::script().all = records(12);
        fake::script().system = records(12);
        // If the switched-off System listing still asked the registry, this progress would reach
        // the listener as 20, so the empty heard() below has something to catch.
        fake::script().system_progress = {40};
        jobject listener = recording_listener();
        jobject vector = list(off_, listener);
        EXPECT_NO_PENDING();
        ASSERT_NE(nullptr, vector);
        EXPECT_TRUE(instance_of(vector, "java/util/Vector"));
        EXPECT_TRUE(ids(vector).empty());
        EXPECT_TRUE(heard(listener).empty());
        // The switch is honoured only after the access test, so that one call and its two trace
        // lines remain. Neither the fetch nor a release follows, and the trace lacks the closing
        // empty line of a full listing.
        EXPECT_EQ(std::vector<std::string>{"instdb_can_access_registry(0)"}, fake::calls());
        EXPECT_EQ((std::vector<std::string>{"instdb_is_available", "instdb_is_available true"}), harness::trace());

        // Starts over with an empty log and the default script, so the records have to be scripted
        // again before the other listing runs.
        fake::reset();
        fake::script().all = records(12);
        fake::script().system = records(12);
        EXPECT_EQ(12, vector_size(list(on, nullptr)));
        EXPECT_NO_PENDING();

        // The access test still comes first.
        fake::reset();
        // An unreadable registry raises even for a method that is switched off. Callers can
        // therefore rely on the exception, whatever the environment says.
        fake::script().can_read = 0;
        EXPECT_EQ(nullptr, list(off_, nullptr));
        EXPECT_PENDING(NOT_AVAILABLE, std::string(name_of(off_)) + ": registry not available");
    }

private:
    // Not owned; see the constructor.
    const char *variable_;
    // The listing that variable_ is expected to turn off; the other value of Method is the
    // control.
    Method off_;
};

// Binds SWINV_NO_INSTDB to getAllComponents. The variable must not affect getSystemComponents,
// which expect_switched_off() runs as the control.
class IsolatedNoInstdb : public SwitchedOffListing {
protected:
    IsolatedNoInstdb() : SwitchedOffListing("SWINV_NO_INSTDB", Method::All) {}
};

// The mirror case: SWINV_NO_SYSTEM empties getSystemComponents only, and getAllComponents goes on
// listing.
class IsolatedNoSystem : public SwitchedOffListing {
protected:
    IsolatedNoSystem() : SwitchedOffListing("SWINV_NO_SYSTEM", Method::System) {}
};

TEST_F(IsolatedNoInstdb, AllComponentsGivesAnEmptyVector) { expect_switched_off(); }

TEST_F(IsolatedNoSystem, SystemComponentsGivesAnEmptyVector) { expect_switched_off(); }

// 100,000 records listed from Java, in the native method frame that the JVM
// makes for the call: -Xcheck:jni warns if that frame's local references
// grow past its capacity. Run without a trace log, which would write
// millions of lines.
class IsolatedLongListing : public BridgeTest {};

// Goes through a Java method so that the native call gets a frame from the JVM; the direct call in
// Listings::list() would not have one. The assertions check the result, while the bound on local
// references itself is watched by the JVM's own checks.
TEST_F(IsolatedLongListing, LocalReferencesStayBoundedPerRecord) {
    constexpr int count = 100000;
    progress::load_bridge_into_jvm();
    ASSERT_FALSE(env_->ExceptionCheck());
    // The order matters: reset() restores the default script, in which log_calls is true, so the
    // log is switched off only after it. With 100,000 records a call log would hold many entries
    // for each of them.
    fake::reset();
    fake::script().log_calls = false;
    fake::script().all = records(count);
    jobject listener = recording_listener();
    jobject vector =
        harness::call_static_object("com/quarn/swinv/testing/ListingFromJava", "allComponents",
                                    "(Lcom/quarn/swinv/event/ProgressListener;)Ljava/util/Vector;", listener);
    expect_no_exception();
    ASSERT_NE(nullptr, vector);
    EXPECT_EQ(count, vector_size(vector));
    jobject last = element_at(vector, count - 1);
    EXPECT_EQ("c100000", harness::string_of(last, "getID").value_or("(null)"));
    const std::vector<int> values = heard(listener);
    // One report for every ten records makes 10,000, and since 100,000 is a multiple of ten the
    // last one falls on the final record and is 100.
    ASSERT_EQ(static_cast<std::size_t>(count / 10), values.size());
    EXPECT_EQ(100, values.back());
}

// With the trace log off a listing hands each record to Java whole
// (BuilderCalls); what Java holds, what the registry is asked and where a
// refusal ends it are the one-by-one build's.
fake::Record related(const char *id, int instance, const char *version) {
    // A record with an identity only. A null version leaves the field as nullopt, which the
    // registry answers as a null string; the ID must not be null, as a std::string is made from
    // it. The texts are copied, so the arguments may be temporary.
    fake::Record record;
    record.id = id;
    record.instance = instance;
    if (version != nullptr) record.version = version;
    return record;
}

// Two required components, one of them without a version, one dependent component, and three data
// pairs with a null value in the middle. The refusal test changes these by index, such as
// required[1] and data[2], so their order and number must stay as they are.
fake::Record with_relations() {
    fake::Record record = related("editor", 1, "2.0");
    record.required = {related("libc", 1, ">= 2.34"), related("zlib", 0, nullptr)};
    record.dependent = {related("plugin", 2, "1")};
    // The pair "gone" has a key but a null value and must not show up in the Java table; the pair
    // after it shows that such a value skips one entry and does not end the array as a null key
    // does.
    record.data = {{"dpkg.status", "installed"}, {"gone", std::nullopt}, {"package-manager", "dpkg"}};
    return record;
}

// "ID/INSTANCE/VERSION" of each element of a description's vector, each an
// identity-only description.
std::vector<std::string> relations(jobject description, const char *getter) {
    // Fetches the vector through the given getter and renders each element, such as "libc/1/>=
    // 2.34", or "zlib/0/(null)" when there is no version. The order of the vector is kept, since
    // the tests compare it.
    jobject vector = harness::call_object(description, getter, "()Ljava/util/Vector;");
    expect_no_exception();
    std::vector<std::string> found;
    const jint size = vector_size(vector);
    for (jint i = 0; i < size; ++i) {
        jobject element = element_at(vector, i);
        EXPECT_TRUE(instance_of(element, "com/quarn/swinv/core/ComponentDescription"));
        const jint instance = harness::call_int(element, "getInstance", "()I");
        expect_no_exception();
        found.push_back(harness::string_of(element, "getID").value_or("(null)") + "/" + std::to_string(instance) + "/" +
                        harness::string_of(element, "getVersion").value_or("(null)"));
        // The unique name is not part of an identity, so a value here would mean that the bridge
        // had built a full description for a mere reference.
        EXPECT_EQ(std::nullopt, harness::string_of(element, "getUniqueName"));
        harness::env()->DeleteLocalRef(element);
    }
    harness::env()->DeleteLocalRef(vector);
    return found;
}

// The description's application data as "KEY=VALUE", sorted.
std::vector<std::string> data_of(jobject description) {
    // Reads the table through Hashtable.toString() and takes the text apart again. This works only
    // for keys and values that do not contain a comma followed by a space, so the test data must
    // avoid that.
    jobject table = harness::call_object(description, "getData", "()Ljava/util/Hashtable;");
    expect_no_exception();
    jobject text = harness::call_object(table, "toString", "()Ljava/lang/String;");
    expect_no_exception();
    const char *chars = harness::env()->GetStringUTFChars(static_cast<jstring>(text), nullptr);
    std::string printed = chars;
    harness::env()->ReleaseStringUTFChars(static_cast<jstring>(text), chars);
    harness::env()->DeleteLocalRef(text);
    harness::env()->DeleteLocalRef(table);
    // {k=v, k=v}
    std::vector<std::string> pairs;
    // Cuts off the two braces. For an empty table the text is "{}", the rest is empty, and the
    // loop below does not run.
    std::string rest = printed.substr(1, printed.size() - 2);
    // For "path=/opt, color=blue" the separator is found at 9, which gives "path=/opt" and the
    // next start 11. The last pair has no separator, so end becomes the size and start moves past
    // it, which ends the loop.
    for (std::size_t start = 0; start < rest.size();) {
        std::size_t end = rest.find(", ", start);
        if (end == std::string::npos) end = rest.size();
        pairs.push_back(rest.substr(start, end - start));
        start = end + 2;
    }
    // A Hashtable has no defined order, so the pairs are sorted to make them comparable.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Every property of a listed description, as text; related components as
// ID/INSTANCE/VERSION, each checked to be an identity only.
std::string dump(jobject description) {
    // Flattens a description into one line, so that a test compares all its properties at once and
    // a failure shows both texts side by side. Missing strings read "(null)", missing objects
    // "(none)" and empty lists "[]", which keeps the three apart.
    auto text = [](jobject target, const char *getter) {
        return harness::string_of(target, getter).value_or("(null)");
    };
    // Renders a parent or child as ID/INSTANCE/VERSION. The null test comes first because a record
    // without a parent gives a null reference, on which no getter may be called.
    auto identity = [&text](jobject reference) {
        if (reference == nullptr) return std::string("(none)");
        EXPECT_EQ(std::nullopt, harness::string_of(reference, "getUniqueName"));
        return text(reference, "getID") + "/" + std::to_string(harness::call_int(reference, "getInstance", "()I")) +
               "/" + text(reference, "getVersion");
    };
    auto joined = [](const std::vector<std::string> &parts) {
        std::string all;
        for (const std::string &part : parts) all += (all.empty() ? "" : ",") + part;
        return "[" + all + "]";
    };
    JNIEnv *env = harness::env();
    std::string out = text(description, "getID") + "/" +
                      std::to_string(harness::call_int(description, "getInstance", "()I")) + "/" +
                      text(description, "getVersion") + " unique=" + text(description, "getUniqueName");
    jobject languages = harness::call_object(description, "getDisplayLanguages", "()[Ljava/lang/String;");
    std::vector<std::string> names;
    // Names are looked up one by one with the languages that the description reports. A language
    // whose name is null is still listed and shows as "de=(null)", so losing the language and
    // losing its name are told apart.
    for (const std::string &language : objects::strings(languages)) {
        jstring key = harness::jstr(language.c_str());
        jobject name =
            harness::call_object(description, "getDisplayName", "(Ljava/lang/String;)Ljava/lang/String;", key);
        names.push_back(language + "=" + harness::text(name).value_or("(null)"));
        env->DeleteLocalRef(name);
        env->DeleteLocalRef(key);
    }
    env->DeleteLocalRef(languages);
    out += " names=" + joined(names);
    jobject parent = harness::call_object(description, "getParent", "()Lcom/quarn/swinv/core/ComponentReference;");
    out += " parent=" + identity(parent);
    env->DeleteLocalRef(parent);
    auto children = static_cast<jobjectArray>(
        harness::call_object(description, "getChildren", "()[Lcom/quarn/swinv/core/ComponentReference;"));
    std::vector<std::string> child_parts;
    // Each child reference is deleted as soon as it is rendered; the array itself is kept until
    // the loop is done, because the loop reads from it and asks for its length.
    for (jsize i = 0; i < env->GetArrayLength(children); ++i) {
        jobject child = env->GetObjectArrayElement(children, i);
        child_parts.push_back(identity(child));
        env->DeleteLocalRef(child);
    }
    env->DeleteLocalRef(children);
    out += " children=" + joined(child_parts);
    jobject type = harness::call_object(description, "getComponentType", "()Lcom/quarn/swinv/core/ComponentType;");
    out += " type=" + (type == nullptr ? std::string("(none)") : text(type, "getComponentType"));
    env->DeleteLocalRef(type);
    out += " location=" + text(description, "getLocation") + " uninstaller=" + text(description, "getUninstaller") +
           " vendor=" + text(description, "getVendor");
    out += " required=" + joined(relations(description, "getRequiredComponents"));
    out += " dependent=" + joined(relations(description, "getDependentComponents"));
    jobject compatible = harness::call_object(description, "getCompatibleVersions", "()[Ljava/lang/String;");
    out += " compatible=" + joined(objects::strings(compatible));
    env->DeleteLocalRef(compatible);
    out += " data=" + joined(data_of(description));
    // Checks once at the end, for the getters above whose calls are not followed by a check of
    // their own.
    expect_no_exception();
    return out;
}

// Records with every property a listing carries, and one with no arrays.
std::vector<fake::Record> every_property_records() {
    // This first record sets every property to a different value, so two getters mixed up by the
    // bridge would show in the dump.
    fake::Record full = related("org.quarn.editor", 4, "3.1");
    full.unique_name = "quarn-editor";
    // The German entry has a language but no name. The French name starts with a two-byte UTF-8
    // character, and its literal is split because the d that follows is a hexadecimal digit and
    // would otherwise be read as part of the escape.
    full.display_names = {{"en", "Editor"},
                          {"de", std::nullopt},
                          {"fr", "\xc3\x89"
                                 "diteur"}};
    full.parent = std::make_shared<fake::Record>(related("org.quarn.suite", 1, "5.0"));
    // A parent is read as an identity only. The vendor is set so that there is something to find
    // if the bridge asked for more; the expected calls contain no instdb_get_vendor(#4).
    full.parent->vendor = "never asked";
    full.children = {related("org.quarn.spell", 2, "1.1"), related("org.quarn.syntax", 3, nullptr)};
    full.type = INSTDB_TYPE_FEATURE;
    full.location = "/opt/quarn/editor";
    full.uninstaller = "/opt/quarn/uninstall";
    full.vendor = "Quarn";
    full.required = {related("org.quarn.runtime", 1, "8")};
    full.dependent = {related("org.quarn.plugin", 5, "0.3"), related("org.quarn.theme", 6, "0.4")};
    full.compatible_versions = {"3.0", "2.9"};
    // Exercises the rules for pairs: "stale" is first set and then given a null value, which
    // removes it again; the null key ends the array, so "after" is never reached. What remains is
    // path and color.
    full.data = {{"path", "/opt"},
                 {"stale", "old"},
                 {"stale", std::nullopt},
                 {"color", "blue"},
                 {std::nullopt, "ends the pairs"},
                 {"after", "ignored"}};
    // A package: its unique name is its ID; no arrays at all.
    fake::Record package = related("libc6", 1, "2.36-9");
    package.unique_name = "libc6";
    package.type = INSTDB_TYPE_PRODUCT;
    package.vendor = "GNU Libc Maintainers <debian-glibc@lists.debian.org>";
    package.null_languages = package.null_compatible = package.null_data = true;
    package.null_children = package.null_required = package.null_dependent = true;
    // The last two records look alike in Java but not to the registry: package answers null for
    // its arrays, so there is nothing to release, while bare answers empty arrays for its children
    // and relations, each of which must be freed.
    return {full, package, related("bare", 0, nullptr)};
}

// The registry's calls from the first listed record's first on.
std::vector<std::string> calls_from_the_first_record() {
    // Cuts off the access test, the fetch and the marking, which differ between the two listings,
    // so that one expected list serves both. If the first record was never asked, the check fails
    // and an empty list is returned.
    std::vector<std::string> asked = fake::calls();
    const auto first = std::find(asked.begin(), asked.end(), "instdb_get_id(#1)");
    EXPECT_NE(asked.end(), first);
    asked.erase(asked.begin(), first);
    return asked;
}

// The descriptions listed from every_property_records() and what the registry was asked.
void expect_every_property(jobject vector) {
    // The ASSERT macros need a function that returns void, and they leave only this function; the
    // caller goes on with its next step.
    ASSERT_NE(nullptr, vector);
    ASSERT_EQ(3, vector_size(vector));
    const char *expected[] = {
        "org.quarn.editor/4/3.1 unique=quarn-editor names=[en=Editor,de=(null),fr=\xc3\x89"
        "diteur] parent=org.quarn.suite/1/5.0 children=[org.quarn.spell/2/1.1,org.quarn.syntax/3/(null)]"
        " type=feature location=/opt/quarn/editor uninstaller=/opt/quarn/uninstall vendor=Quarn"
        " required=[org.quarn.runtime/1/8] dependent=[org.quarn.plugin/5/0.3,org.quarn.theme/6/0.4]"
        " compatible=[3.0,2.9] data=[color=blue,path=/opt]",
        "libc6/1/2.36-9 unique=libc6 names=[] parent=(none) children=[] type=product location=(null)"
        " uninstaller=(null) vendor=GNU Libc Maintainers <debian-glibc@lists.debian.org> required=[] dependent=[]"
        " compatible=[] data=[]",
        "bare/0/(null) unique=(null) names=[] parent=(none) children=[] type=component location=(null)"
        " uninstaller=(null) vendor=(null) required=[] dependent=[] compatible=[] data=[]",
    };
    // Compares whole descriptions in list order, and the index is added to the message because the
    // dumps are long.
    for (jint i = 0; i < 3; ++i) {
        jobject element = element_at(vector, i);
        EXPECT_EQ(expected[i], dump(element)) << i;
        harness::env()->DeleteLocalRef(element);
    }
    const std::vector<std::string> asked = calls_from_the_first_record();
    // Handles are numbered as the fake hands them out: #1 to #3 are the listed records, #4 the
    // parent, #5 and #6 the children, #7 the required and #8 and #9 the dependent components. A1
    // is the listed array and A2 to A4 belong to the first record. The second record has null
    // arrays and frees none; the third frees its empty ones, A5 to A7. The parent is a single
    // record and is freed as such, not as an array.
    const std::vector<std::string> expected_calls = {"instdb_get_id(#1)",
                                                     "instdb_get_instance(#1)",
                                                     "instdb_get_version(#1)",
                                                     "instdb_get_unique_name(#1)",
                                                     "instdb_get_display_languages(#1)",
                                                     "instdb_get_display_name(#1, \"en\")",
                                                     "instdb_get_display_name(#1, \"de\")",
                                                     "instdb_get_display_name(#1, \"fr\")",
                                                     "instdb_get_parent_reference(#1)",
                                                     "instdb_get_id(#4)",
                                                     "instdb_get_instance(#4)",
                                                     "instdb_get_version(#4)",
                                                     "instdb_free_component(#4)",
                                                     "instdb_get_child_references(#1)",
                                                     "instdb_get_id(#5)",
                                                     "instdb_get_instance(#5)",
                                                     "instdb_get_version(#5)",
                                                     "instdb_get_id(#6)",
                                                     "instdb_get_instance(#6)",
                                                     "instdb_get_version(#6)",
                                                     "instdb_free_component_array(A2)",
                                                     "instdb_get_type(#1)",
                                                     "instdb_get_location(#1)",
                                                     "instdb_get_uninstaller(#1)",
                                                     "instdb_get_vendor(#1)",
                                                     "instdb_get_required_references(#1)",
                                                     "instdb_get_id(#7)",
                                                     "instdb_get_instance(#7)",
                                                     "instdb_get_version(#7)",
                                                     "instdb_free_component_array(A3)",
                                                     "instdb_get_dependent_references(#1)",
                                                     "instdb_get_id(#8)",
                                                     "instdb_get_instance(#8)",
                                                     "instdb_get_version(#8)",
                                                     "instdb_get_id(#9)",
                                                     "instdb_get_instance(#9)",
                                                     "instdb_get_version(#9)",
                                                     "instdb_free_component_array(A4)",
                                                     "instdb_get_compatible_versions(#1)",
                                                     "instdb_get_data_pairs(#1)",
                                                     "instdb_get_id(#2)",
                                                     "instdb_get_instance(#2)",
                                                     "instdb_get_version(#2)",
                                                     "instdb_get_unique_name(#2)",
                                                     "instdb_get_display_languages(#2)",
                                                     "instdb_get_parent_reference(#2)",
                                                     "instdb_get_child_references(#2)",
                                                     "instdb_get_type(#2)",
                                                     "instdb_get_location(#2)",
                                                     "instdb_get_uninstaller(#2)",
                                                     "instdb_get_vendor(#2)",
                                                     "instdb_get_required_references(#2)",
                                                     "instdb_get_dependent_references(#2)",
                                                     "instdb_get_compatible_versions(#2)",
                                                     "instdb_get_data_pairs(#2)",
                                                     "instdb_get_id(#3)",
                                                     "instdb_get_instance(#3)",
                                                     "instdb_get_version(#3)",
                                                     "instdb_get_unique_name(#3)",
                                                     "instdb_get_display_languages(#3)",
                                                     "instdb_get_parent_reference(#3)",
                                                     "instdb_get_child_references(#3)",
                                                     "instdb_free_component_array(A5)",
                                                     "instdb_get_type(#3)",
                                                     "instdb_get_location(#3)",
                                                     "instdb_get_uninstaller(#3)",
                                                     "instdb_get_vendor(#3)",
                                                     "instdb_get_required_references(#3)",
                                                     "instdb_free_component_array(A6)",
                                                     "instdb_get_dependent_references(#3)",
                                                     "instdb_free_component_array(A7)",
                                                     "instdb_get_compatible_versions(#3)",
                                                     "instdb_get_data_pairs(#3)",
                                                     "instdb_free_component_array(A1)"};
    EXPECT_EQ(expected_calls, asked);
}

// Each listing of every_property_records(): each description as the
// registry holds it, and the registry asked, from the first record on, as
// the step-by-step build asks it. Then a record of no type, which ends the
// listing where the step-by-step build ends it.
void expect_every_property_listed(const std::function<jobject(Method)> &list) {
    // Takes the listing as a function, so that the traced and the untraced suites run the very
    // same expectations and cannot drift apart.
    for (const MethodRow &m : kMethods) {
        CASE_SCOPE(name_of(m.method));
        fake::reset();
        (m.method == Method::All ? fake::script().all : fake::script().system) = every_property_records();
        jobject vector = list(m.method);
        EXPECT_NO_PENDING();
        expect_every_property(vector);

        fake::reset();
        // Takes the richest record and spoils only its type. The ID, names, parent and children
        // are read before the type, so the failure comes when much has already been fetched and
        // must be released.
        fake::Record typeless = every_property_records().front();
        typeless.type = 3;
        (m.method == Method::All ? fake::script().all : fake::script().system) =
            std::vector<fake::Record>{typeless, related("after", 1, "1")};
        EXPECT_EQ(nullptr, list(m.method));
        EXPECT_PENDING(REGISTRY_ERROR, "createComponent: invalid component type");
        std::vector<std::string> asked = calls_from_the_first_record();
        const auto type = std::find(asked.begin(), asked.end(), "instdb_get_type(#1)");
        ASSERT_NE(asked.end(), type);
        // From the type on, only the release of the listed array may follow. This rules out a late
        // question about the location, and also any call on the second record, "after".
        EXPECT_EQ((std::vector<std::string>{"instdb_get_type(#1)", "instdb_free_component_array(A1)"}),
                  std::vector<std::string>(type, asked.end()));
    }
}

// The reference run with the trace log on. IsolatedUntracedListings repeats it with the log off,
// where the bridge takes another way to the same result.
TEST_F(Listings, EveryPropertyIsListedAsTheRegistryHoldsIt) {
    expect_every_property_listed([this](Method method) { return list(method, nullptr); });
}

// Adds nothing to Listings; the separate suite name lets these tests run in a process without the
// trace log. Tests that depend on that check that raw_trace() is empty.
class IsolatedUntracedListings : public Listings {};

// One call into Java per record gives what the step-by-step build gives.
TEST_F(IsolatedUntracedListings, EveryPropertyIsListedAsTheTracedListingListsIt) {
    expect_every_property_listed([this](Method method) { return list(method, nullptr); });
}

TEST_F(IsolatedUntracedListings, RelationsAndDataReachJavaAsTheOneByOneBuildGivesThem) {
    // With a trace the bridge would build step by step, and the test would pass without touching
    // the path it is meant for. The same check at the end shows that no line was written in
    // between.
    ASSERT_EQ("", harness::raw_trace());
    for (const MethodRow &m : kMethods) {
        fake::reset();
        script_listed(m.method, std::vector<fake::Record>{with_relations(), related("bare", 1, "1")});
        jobject vector = list(m.method, nullptr);
        EXPECT_NO_PENDING();
        ASSERT_NE(nullptr, vector) << name_of(m.method);
        jobject first = element_at(vector, 0);
        EXPECT_EQ((std::vector<std::string>{"libc/1/>= 2.34", "zlib/0/(null)"}),
                  relations(first, "getRequiredComponents"));
        EXPECT_EQ(std::vector<std::string>{"plugin/2/1"}, relations(first, "getDependentComponents"));
        EXPECT_EQ((std::vector<std::string>{"dpkg.status=installed", "package-manager=dpkg"}), data_of(first));
        jobject second = element_at(vector, 1);
        EXPECT_EQ(std::vector<std::string>{}, relations(second, "getRequiredComponents"));
        EXPECT_EQ(std::vector<std::string>{}, relations(second, "getDependentComponents"));
        EXPECT_EQ(std::vector<std::string>{}, data_of(second));
        // Each related record is asked for its ID, instance and version, in
        // that order, one record after the other, and its array is freed.
        std::vector<std::string> asked;
        // Keeps only the calls about identities, relations and array releases. The other questions
        // about each record are covered by expect_every_property().
        for (const std::string &call : fake::calls()) {
            for (const char *name :
                 {"instdb_get_required_references(", "instdb_get_dependent_references(", "instdb_get_id(#",
                  "instdb_get_instance(#", "instdb_get_version(#", "instdb_free_component_array("}) {
                if (call.rfind(name, 0) == 0) asked.push_back(call);
            }
        }
        // The listed records are #1 and #2; each build asks for the children
        // (A2, an empty array here) before the relations.
        const std::vector<std::string> expected = {"instdb_get_id(#1)",
                                                   "instdb_get_instance(#1)",
                                                   "instdb_get_version(#1)",
                                                   "instdb_free_component_array(A2)",
                                                   "instdb_get_required_references(#1)",
                                                   "instdb_get_id(#3)",
                                                   "instdb_get_instance(#3)",
                                                   "instdb_get_version(#3)",
                                                   "instdb_get_id(#4)",
                                                   "instdb_get_instance(#4)",
                                                   "instdb_get_version(#4)",
                                                   "instdb_free_component_array(A3)",
                                                   "instdb_get_dependent_references(#1)",
                                                   "instdb_get_id(#5)",
                                                   "instdb_get_instance(#5)",
                                                   "instdb_get_version(#5)",
                                                   "instdb_free_component_array(A4)",
                                                   "instdb_get_id(#2)",
                                                   "instdb_get_instance(#2)",
                                                   "instdb_get_version(#2)",
                                                   "instdb_free_component_array(A5)",
                                                   "instdb_get_required_references(#2)",
                                                   "instdb_free_component_array(A6)",
                                                   "instdb_get_dependent_references(#2)",
                                                   "instdb_free_component_array(A7)",
                                                   "instdb_free_component_array(A1)"};
        EXPECT_EQ(expected, asked) << name_of(m.method);
        // Must come before the next turn, because reset() forgets everything that was handed out,
        // and a leak with it.
        objects::expect_clean(name_of(m.method));
    }
    EXPECT_EQ("", harness::raw_trace());
}

// The Java string of element index's text, as a local reference.
jstring text_at(jobject description, const char *getter, const char *signature, jint index, bool id) {
    // Fetches the vector anew on each call and drops it again, so only the returned string stays
    // alive. That string is the very object the description holds, which is what the identity
    // checks need; the caller deletes the reference.
    jobject vector = harness::call_object(description, getter, signature);
    expect_no_exception();
    jobject element = element_at(vector, index);
    jobject text = harness::call_object(element, id ? "getID" : "getVersion", "()Ljava/lang/String;");
    expect_no_exception();
    harness::env()->DeleteLocalRef(element);
    harness::env()->DeleteLocalRef(vector);
    return static_cast<jstring>(text);
}

// Returns the value object that the table holds, not a copy of its text, so two results can be
// compared with IsSameObject. The result is null when the key is absent, and the caller deletes
// the reference.
jstring data_value(jobject description, const char *key) {
    jobject table = harness::call_object(description, "getData", "()Ljava/util/Hashtable;");
    expect_no_exception();
    jstring java_key = harness::jstr(key);
    jobject value = harness::call_object(table, "get", "(Ljava/lang/Object;)Ljava/lang/Object;", java_key);
    expect_no_exception();
    harness::env()->DeleteLocalRef(java_key);
    harness::env()->DeleteLocalRef(table);
    return static_cast<jstring>(value);
}

// Copies the characters before they are released, since the pointer is not valid afterwards. A
// null string gives "(null)", so a missing value shows as a plain mismatch.
std::string chars_of(jstring text) {
    if (text == nullptr) return "(null)";
    const char *chars = harness::env()->GetStringUTFChars(text, nullptr);
    std::string copy = chars;
    harness::env()->ReleaseStringUTFChars(text, chars);
    return copy;
}

// Checks both sides of sharing: texts that recur must be one Java string throughout the listing,
// and texts that differ must never be taken for one another, even when there are far more of them
// than the bridge shares.
TEST_F(IsolatedUntracedListings, RecurringTextsAreOneStringAndEveryTextKeepsItsOwnCharacters) {
    // More distinct texts than the listing shares, so that the later ones
    // get strings of their own; one longer than any shared text.
    constexpr int count = 60000;
    const std::string long_text(64, 'x');
    std::vector<fake::Record> listed(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        fake::Record &record = listed[static_cast<std::size_t>(i)];
        record.id = "p" + std::to_string(i);
        record.instance = 1;
        // Each record repeats "libc6" and ">= 2.34" and adds a name of its own, such as "dep-7".
        // With the "src-" values this makes 120,000 distinct texts beside the recurring ones.
        // Record 7 alone carries the long version.
        record.required = {related("libc6", 1, ">= 2.34"),
                           related(("dep-" + std::to_string(i)).c_str(), 1, i == 7 ? long_text.c_str() : nullptr)};
        record.data = {{"package-manager", "dpkg"}, {"dpkg.source", "src-" + std::to_string(i)}};
    }
    fake::script().log_calls = false;
    script_listed(Method::System, listed);
    jobject vector = list(Method::System, nullptr);
    EXPECT_NO_PENDING();
    ASSERT_NE(nullptr, vector);
    ASSERT_EQ(count, vector_size(vector));
    const char *vector_getter = "getRequiredComponents";
    const char *vector_signature = "()Ljava/util/Vector;";
    jobject first = element_at(vector, 0);
    // Record 0 is the one compared against, 7 has the long text, and the middle and last records
    // come after a great many distinct texts.
    for (const int i : {0, 7, count / 2, count - 1}) {
        CASE_SCOPE("record " + std::to_string(i));
        jobject record = element_at(vector, i);
        EXPECT_EQ((std::vector<std::string>{"libc6/1/>= 2.34", "dep-" + std::to_string(i) + "/1/" +
                                                                   (i == 7 ? long_text : std::string("(null)"))}),
                  relations(record, vector_getter));
        EXPECT_EQ((std::vector<std::string>{"dpkg.source=src-" + std::to_string(i), "package-manager=dpkg"}),
                  data_of(record));
        // The recurring texts are the first record's strings, however late.
        jstring libc = text_at(record, vector_getter, vector_signature, 0, true);
        jstring first_libc = text_at(first, vector_getter, vector_signature, 0, true);
        // IsSameObject compares the objects, not their characters. Two equal strings made
        // separately would pass a comparison of texts but fail here.
        EXPECT_TRUE(harness::env()->IsSameObject(libc, first_libc));
        jstring constraint = text_at(record, vector_getter, vector_signature, 0, false);
        jstring first_constraint = text_at(first, vector_getter, vector_signature, 0, false);
        EXPECT_TRUE(harness::env()->IsSameObject(constraint, first_constraint));
        jstring manager = data_value(record, "package-manager");
        jstring first_manager = data_value(first, "package-manager");
        EXPECT_EQ("dpkg", chars_of(manager));
        EXPECT_TRUE(harness::env()->IsSameObject(manager, first_manager));
        for (jobject made : {static_cast<jobject>(libc), static_cast<jobject>(first_libc),
                             static_cast<jobject>(constraint), static_cast<jobject>(first_constraint),
                             static_cast<jobject>(manager), static_cast<jobject>(first_manager), record})
            harness::env()->DeleteLocalRef(made);
    }
    harness::env()->DeleteLocalRef(first);
}

// Few records with very many relations, the opposite of the test before. It checks that strings
// shared early are still found after the table has grown, and that no text is lost or mixed up by
// the growth.
TEST_F(IsolatedUntracedListings, TextsBeyondWhatTheRecordCountForetoldAreSharedAsTheEarlierOnes) {
    // A few records with many texts each: the table sized for four records
    // grows twice while they are built, and what it held before stays shared.
    constexpr int count = 4;
    // Together with the "common" entry at each end, a record has 702 required components: index 0
    // and index 701 are "common", and 1 to 700 are its own names. All four records bring 2800
    // distinct names.
    constexpr int each = 700;
    std::vector<fake::Record> listed(static_cast<std::size_t>(count));
    std::vector<std::vector<std::string>> expected(static_cast<std::size_t>(count));
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count * each));
    for (int i = 0; i < count; ++i) {
        fake::Record &record = listed[static_cast<std::size_t>(i)];
        record.id = "p" + std::to_string(i);
        record.instance = 1;
        record.required.push_back(related("common", 1, "1.0"));
        expected[static_cast<std::size_t>(i)].push_back("common/1/1.0");
        for (int j = 0; j < each; ++j) {
            names.push_back("lib-" + std::to_string(i) + "-" + std::to_string(j));
            // The name serves as ID and as version, so each of these texts is asked for twice in a
            // row and must give one string both times.
            record.required.push_back(related(names.back().c_str(), 2, names.back().c_str()));
            expected[static_cast<std::size_t>(i)].push_back(names.back() + "/2/" + names.back());
        }
        record.required.push_back(related("common", 1, "1.0"));
        expected[static_cast<std::size_t>(i)].push_back("common/1/1.0");
    }
    fake::script().log_calls = false;
    script_listed(Method::System, listed);
    jobject vector = list(Method::System, nullptr);
    EXPECT_NO_PENDING();
    ASSERT_NE(nullptr, vector);
    ASSERT_EQ(count, vector_size(vector));
    const char *getter = "getRequiredComponents";
    const char *signature = "()Ljava/util/Vector;";
    jobject first = element_at(vector, 0);
    for (int i = 0; i < count; ++i) {
        CASE_SCOPE("record " + std::to_string(i));
        jobject record = element_at(vector, i);
        EXPECT_EQ(expected[static_cast<std::size_t>(i)], relations(record, getter));
        // The first text of all, asked again after each growth, is still one string.
        for (const jint at : {0, each + 1}) {
            for (const bool id : {true, false}) {
                jstring text = text_at(record, getter, signature, at, id);
                jstring first_text = text_at(first, getter, signature, 0, id);
                EXPECT_TRUE(harness::env()->IsSameObject(text, first_text)) << at << (id ? " id" : " version");
                harness::env()->DeleteLocalRef(text);
                harness::env()->DeleteLocalRef(first_text);
            }
        }
        // Each record's last name is its ID and its version: one string.
        jstring id = text_at(record, getter, signature, each, true);
        jstring version = text_at(record, getter, signature, each, false);
        EXPECT_TRUE(harness::env()->IsSameObject(id, version));
        for (jobject made : {static_cast<jobject>(id), static_cast<jobject>(version), record})
            harness::env()->DeleteLocalRef(made);
    }
    harness::env()->DeleteLocalRef(first);
}

// The stand-in ComponentDescription first on the class path refuses the
// text "throw" in any string setter and a component whose ID is "refused".
// A long system listing's array is freed while Java goes on with the
// listing; the next listing waits for that free before it asks anything.
TEST_F(IsolatedUntracedListings, ALongSystemListingIsFreedOnceAndBeforeTheNextListingAsks) {
    // With the trace log on, the listing's own thread frees the array, and the check for another
    // thread below would fail.
    ASSERT_EQ("", harness::raw_trace());
    constexpr int count = 5000;
    fake::reset();
    fake::script().system = records(count);
    jobject vector = list(Method::System, nullptr);
    EXPECT_NO_PENDING();
    ASSERT_NE(nullptr, vector);
    EXPECT_EQ(count, vector_size(vector));
    EXPECT_EQ("c5000", harness::string_of(element_at(vector, count - 1), "getID").value_or("(null)"));
    // The script is changed without fake::reset(), which would forget array A1 and the calls
    // logged so far, while the first array may still be on its way to being freed.
    fake::script().system = records(1);
    jobject next = list(Method::System, nullptr);
    EXPECT_NO_PENDING();
    EXPECT_EQ(std::vector<std::string>{"c1"}, ids(next));
    // Freed aside, not by the listing's own thread.
    const std::optional<std::thread::id> freed_by = fake::array_freed_by(1);
    // Has to stop the test when it fails, since the optional is read on the next line.
    ASSERT_TRUE(freed_by.has_value());
    EXPECT_NE(std::this_thread::get_id(), *freed_by);
    // The release of A1 stands before the second access test, which proves that the second listing
    // waited. The array of the second listing has a later number, so its own release does not pass
    // the filter and is not expected here.
    EXPECT_EQ((std::vector<std::string>{"instdb_can_access_registry(0)", "instdb_get_sys_pkgs()",
                                        "instdb_free_component_array(A1)", "instdb_can_access_registry(0)",
                                        "instdb_get_sys_pkgs()"}),
              array_calls());
    for (const std::string &problem : fake::problems()) ADD_FAILURE() << "registry fake: " << problem;
}

// A suite of its own, because its run needs Java classes whose setters refuse the marked texts
// that the cases plant.
class IsolatedUntracedThrowingSetters : public Listings {};

// A record handed to Java as a whole can still be refused by one setter within it. The exception
// must then name the same setter as in a step-by-step build, the listing must end there, and the
// array must be freed.
TEST_F(IsolatedUntracedThrowingSetters, ARefusalInsideABatchEndsTheListingAndReleasesTheArray) {
    struct Case {
        // The setter that should refuse, which the expected message starts with: "setVersion
        // refuses", for example.
        const char *refusing;
        // Plants the refused text in a fresh copy of with_relations(). The lambdas capture
        // nothing, so they convert to plain function pointers.
        void (*place)(fake::Record &);
    } cases[] = {
        {"addRequiredComponent", [](fake::Record &r) { r.required[1].id = "refused"; }},
        {"setVersion", [](fake::Record &r) { r.required[0].version = "throw"; }},
        {"setID", [](fake::Record &r) { r.dependent[0].id = "throw"; }},
        {"addDependentComponent", [](fake::Record &r) { r.dependent[0].id = "refused"; }},
        {"setData", [](fake::Record &r) { r.data[2].second = "throw"; }},
    };
    for (const MethodRow &m : kMethods) {
        for (const Case &c : cases) {
            CASE_SCOPE(std::string(name_of(m.method)) + " " + c.refusing);
            fake::Record refusing = with_relations();
            c.place(refusing);
            // The refusing record stands in the middle: "before" is #1 and is built, the refusing
            // one is #2, and "after" is #3. The relations of the second get later numbers, so a
            // call with "(#3" in it can only concern the record that must stay untouched.
            script_listed(m.method,
                          std::vector<fake::Record>{related("before", 1, "1"), refusing, related("after", 1, "1")});
            EXPECT_EQ(nullptr, list(m.method, nullptr));
            EXPECT_PENDING("java.lang.IllegalStateException", std::string(c.refusing) + " refuses");
            EXPECT_EQ(std::vector<std::string>{"instdb_free_component_array(A1)"}, listed_array_releases());
            // Nothing is built after the refusal.
            for (const std::string &call : fake::calls()) EXPECT_EQ(std::string::npos, call.find("(#3"));
            objects::expect_clean(c.refusing);
        }
    }
}

} // namespace
