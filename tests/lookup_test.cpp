// SPDX-License-Identifier: Apache-2.0
// getComponent: its failures, the query it hands the registry, and when the
// query is freed.
#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "component_objects.h"

using harness::BridgeTest;
using harness::jstr;

namespace {

using harness::NOT_AVAILABLE;
using harness::NULL_POINTER;
using harness::REGISTRY_ERROR;

// Fills in only the identity (id, instance, version) and leaves the other fields at their
// defaults. Tests that need a type or a unique name set them on the returned record.
fake::Record match(const char *id) {
    fake::Record record;
    record.id = id;
    record.instance = 1;
    record.version = "1.0";
    return record;
}

// Calls the exported JNI function straight from C++, with no Java caller in between. An exception
// it raises therefore stays pending in env_, where the tests look for it next to the returned
// reference.
class Lookup : public BridgeTest {
protected:
    jobject get(jobject query) { return Java_com_quarn_swinv_core_BrindleRegistry_getComponent(env_, cls_, query); }
    // All five criteria set; the named getter, if any, throws.
    static jobject query(const char *refusing = nullptr) {
        return harness::new_object("com/quarn/swinv/testing/ThrowingQuery", "(Ljava/lang/String;)V", jstr(refusing));
    }
};

// The cases are sorted by how far the call gets: access test, null test, allocation, reading,
// lookup. The first one breaks two rules at once, and the expected NOT_AVAILABLE pins the access
// test ahead of the null test.
TEST_F(Lookup, FailuresRaiseTheirExceptionAndReleaseTheQuery) {
    struct Case {
        const char *what;
        void (*script)(fake::Script &);
        bool null_query;
        const char *refusing;            // getter of the query that throws
        const char *exception, *message; // null: no exception
        // The complete call log in order, so a call missing from the list is also claimed not to
        // happen. With "no query record" there is no instdb_query_free, because nothing was
        // allocated.
        std::vector<std::string> calls;
    } cases[] = {
        {"registry cannot be read, query null too",
         [](fake::Script &s) { s.can_read = 0; },
         true,
         nullptr,
         NOT_AVAILABLE,
         "getComponent: registry not available",
         {"instdb_can_access_registry(0)"}},
        {"query null",
         [](fake::Script &) {},
         true,
         nullptr,
         NULL_POINTER,
         "getComponent: registry query null",
         {"instdb_can_access_registry(0)"}},
        {"no query record",
         [](fake::Script &s) { s.query_create_fails = true; },
         false,
         nullptr,
         REGISTRY_ERROR,
         "getComponent: could not allocate query",
         {"instdb_can_access_registry(0)", "instdb_query_create()"}},
        {"query reader raised",
         [](fake::Script &s) { s.match = match("found"); },
         false,
         "getLocation",
         "java.lang.IllegalStateException",
         "getLocation refuses",
         {"instdb_can_access_registry(0)", "instdb_query_create()", "instdb_query_set_id(Q1, \"org.quarn.tool\")",
          "instdb_query_set_instance(Q1, 7)", "instdb_query_set_version(Q1, \"2.0\")", "instdb_query_free(Q1)"}},
        {"no match",
         [](fake::Script &) {},
         false,
         nullptr,
         nullptr,
         nullptr,
         {"instdb_can_access_registry(0)", "instdb_query_create()", "instdb_query_set_id(Q1, \"org.quarn.tool\")",
          "instdb_query_set_instance(Q1, 7)", "instdb_query_set_version(Q1, \"2.0\")",
          "instdb_query_set_location(Q1, \"/opt/tool\")", "instdb_query_set_unique_name(Q1, \"tool-unique\")",
          "instdb_get(Q1)", "instdb_query_free(Q1)"}},
    };
    // The first case sets can_read to 0 while later ones expect access, and every query is called
    // Q1. The cases depend on script, log and numbering starting afresh on each turn.
    for (const Case &c : cases) {
        CASE_SCOPE(c.what);
        c.script(fake::script());
        jobject q = c.null_query ? nullptr : query(c.refusing);
        // Null in every case, "no match" included, so only the exception test below tells a
        // failure from an ordinary miss.
        EXPECT_EQ(nullptr, get(q));
        if (c.exception != nullptr) {
            EXPECT_PENDING(c.exception, c.message);
        } else {
            EXPECT_NO_PENDING();
        }
        EXPECT_EQ(c.calls, fake::calls());
        // The reader writes a trace line before its first getter, so an empty trace shows that it
        // was never entered for a null query.
        if (c.null_query) {
            EXPECT_TRUE(harness::trace().empty());
        }
        objects::expect_clean(c.what);
    }
}

// Type 7 makes the builder raise after the match was found. The query has to outlive the build, so
// its release comes after the last read of the record.
TEST_F(Lookup, BuilderFailureReleasesTheQueryAfterTheBuild) {
    fake::Record invalid = match("found");
    invalid.type = 7;
    fake::script().match = invalid;
    EXPECT_EQ(nullptr, get(query()));
    EXPECT_PENDING(REGISTRY_ERROR, "createComponent: invalid component type");
    // Only the last two calls are compared, which leaves the builder free to read other fields
    // earlier without breaking this test.
    const std::vector<std::string> calls = fake::calls();
    EXPECT_EQ((std::vector<std::string>{"instdb_get_type(#1)", "instdb_query_free(Q1)"}),
              std::vector<std::string>(calls.end() - 2, calls.end()));
}

// No match is scripted, so the result is null with no exception, and the test is about what was
// sent. The first four criteria trace two lines each and getUniqueName just one: 4 * 2 + 1 = 9.
TEST_F(Lookup, FullQueryReachesTheRegistryInOrderWithNineTraceLines) {
    EXPECT_EQ(nullptr, get(query()));
    EXPECT_NO_PENDING();
    // An assertion rather than an expectation, since the next line indexes the first query.
    ASSERT_EQ(1u, fake::queries().size());
    const fake::Query sent = fake::queries()[0];
    EXPECT_EQ("org.quarn.tool", sent.id);
    EXPECT_EQ(7, sent.instance);
    EXPECT_EQ("2.0", sent.version);
    EXPECT_EQ("/opt/tool", sent.location);
    EXPECT_EQ("tool-unique", sent.unique_name);
    EXPECT_EQ((std::vector<std::string>{"id", "instance", "version", "location", "unique_name"}), sent.set_order);
    // Word for word: the trace lines are a contract with whoever reads the log.
    EXPECT_EQ((std::vector<std::string>{
                  "fill_query: getID",
                  "fill_query: getID: got org.quarn.tool",
                  "fill_query: getInstance",
                  "fill_query: getInstance: got 7",
                  "fill_query: getVersion",
                  "fill_query: getVersion: got 2.0",
                  "fill_query: getLocation",
                  "fill_query: getLocation: got /opt/tool",
                  "fill_query: getUniqueName",
              }),
              harness::trace());
}

// Unset criteria are handed over as null or 0, not skipped: an empty query still makes all five
// setter calls.
TEST_F(Lookup, NullCriteriaReachTheirSetters) {
    jobject empty = harness::new_object("com/quarn/swinv/core/RegistryQuery", "()V");
    EXPECT_EQ(nullptr, get(empty));
    EXPECT_NO_PENDING();
    EXPECT_EQ((std::vector<std::string>{"instdb_query_set_id(Q1, null)", "instdb_query_set_instance(Q1, 0)",
                                        "instdb_query_set_version(Q1, null)", "instdb_query_set_location(Q1, null)",
                                        "instdb_query_set_unique_name(Q1, null)"}),
              fake::calls_starting("instdb_query_set"));
    // Entry 0 is the line written before getID is called; entry 1 is its value line, where a null
    // string is spelled out.
    EXPECT_EQ("fill_query: getID: got null", harness::trace().at(1));
}

// Each getter that throws stops the reading there: criteria before it are
// set, none after, and the registry is not asked for a match.
TEST_F(Lookup, ThrowingGetterStopsTheReading) {
    struct Case {
        const char *refusing;
        // For getVersion this is id and instance: both were set before the throw, and version was
        // not.
        std::vector<std::string> set;
        const char *last_line;
    } cases[] = {
        {"getID", {}, "fill_query: getID"},
        // Its value line is written before the check, with what the failed call gave.
        {"getInstance", {"id"}, "fill_query: getInstance: got 0"},
        {"getVersion", {"id", "instance"}, "fill_query: getVersion"},
        {"getLocation", {"id", "instance", "version"}, "fill_query: getLocation"},
        {"getUniqueName", {"id", "instance", "version", "location"}, "fill_query: getUniqueName"},
    };
    for (const Case &c : cases) {
        CASE_SCOPE(c.refusing);
        // With a match on offer, a null result can't be put down to the registry having found
        // nothing.
        fake::script().match = match("found");
        EXPECT_EQ(nullptr, get(query(c.refusing)));
        EXPECT_PENDING("java.lang.IllegalStateException", std::string(c.refusing) + " refuses");
        ASSERT_EQ(1u, fake::queries().size());
        EXPECT_EQ(c.set, fake::queries()[0].set_order);
        EXPECT_EQ(c.last_line, harness::trace().back());
        // The opening parenthesis keeps the prefix from also matching calls such as
        // instdb_get_type.
        EXPECT_TRUE(fake::calls_starting("instdb_get(").empty());
        EXPECT_EQ("instdb_query_free(Q1)", fake::calls().back());
    }
}

// The query object is built before the throw, because JNI does not allow creating objects while an
// exception is pending.
TEST_F(Lookup, PendingExceptionOnEntryStopsTheReaderAtOnce) {
    jobject q = query();
    env_->ThrowNew(harness::find_class("java/lang/IllegalStateException"), "earlier");
    EXPECT_EQ(nullptr, get(q));
    EXPECT_PENDING("java.lang.IllegalStateException", "earlier");
    // The line announcing getID is written before the pending exception is noticed; no value line
    // follows.
    EXPECT_EQ(std::vector<std::string>{"fill_query: getID"}, harness::trace());
    // The access test and the allocation still run, so the query record must be freed although no
    // criterion was set.
    EXPECT_EQ(
        (std::vector<std::string>{"instdb_can_access_registry(0)", "instdb_query_create()", "instdb_query_free(Q1)"}),
        fake::calls());
}

TEST_F(Lookup, EachMatchIsANewFullDescription) {
    fake::Record found = match("found");
    found.unique_name = "found-unique";
    found.type = INSTDB_TYPE_FEATURE;
    fake::script().match = found;
    jobject q = query();
    jobject first = get(q);
    // An exception left over here would stop the second reading at getID, so it is ruled out
    // between the calls.
    EXPECT_NO_PENDING();
    jobject second = get(q);
    EXPECT_NO_PENDING();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // Two different local references can name one object, so comparing the handles would prove
    // nothing.
    EXPECT_FALSE(env_->IsSameObject(first, second));
    EXPECT_EQ("com.quarn.swinv.core.ComponentDescription", harness::class_name_of(first));
    EXPECT_EQ("found", harness::string_of(first, "getID"));
    // Past the identity: the full form, not the identity-only one.
    EXPECT_EQ("found-unique", harness::string_of(second, "getUniqueName"));
    // Every query freed, and only after the build was over.
    EXPECT_EQ(2u, fake::calls_starting("instdb_query_free").size());
    // Q2 belongs to the second call, and its release is the last entry in the whole log, after
    // every read made for the build.
    EXPECT_EQ("instdb_query_free(Q2)", fake::calls().back());
}

class LookupWithoutClasses : public Lookup {
protected:
    // Set in the constructor because GoogleTest runs it before SetUp.
    LookupWithoutClasses() { load_cache_ = false; }
};

// Each call removes one obstacle: first no access, null query and no classes together, then access
// granted, then a real query. The exception changes each time, which fixes the order of the three
// tests.
TEST_F(LookupWithoutClasses, RefusedAfterTheAccessAndNullTests) {
    fake::script().can_read = 0;
    EXPECT_EQ(nullptr, get(nullptr));
    EXPECT_PENDING(NOT_AVAILABLE, "getComponent: registry not available");
    fake::script().can_read = 1;
    EXPECT_EQ(nullptr, get(nullptr));
    EXPECT_PENDING(NULL_POINTER, "getComponent: registry query null");
    EXPECT_EQ(nullptr, get(query()));
    EXPECT_PENDING(REGISTRY_ERROR, "getComponent: classes not loaded; call BrindleRegistry.load() first");
    // Missing classes are refused before a query record exists, so that path has nothing to free.
    EXPECT_TRUE(fake::calls_starting("instdb_query_create").empty());
}

} // namespace
