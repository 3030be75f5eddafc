// SPDX-License-Identifier: Apache-2.0
// registerComponent, unregisterComponent and loopback: their checks in
// order, the statuses they map, the registration test's query, and what they
// release on every way out.
#include <algorithm>

#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "component_objects.h"

using harness::BridgeTest;
using namespace objects;

namespace {

using Lines = std::vector<std::string>;
using Method = jboolean(JNICALL *)(JNIEnv *, jclass, jobject);

// One row per JNI method that changes the registry. Tests loop over the rows, so registering and
// unregistering are held to the same checks, and name is the prefix expected in their error
// messages.
struct Change {
    const char *name;
    Method method;
    const char *operation; // the registry call that makes the change
};

// The order matters: OnlyStatusOneIsSuccess compares a row's method with changes[0].method to tell
// registering from unregistering, so registerComponent has to stay first. The operation strings
// carry no parentheses, because they serve both as search prefixes and as the start of a full call
// such as "instdb_register(#1)".
const Change changes[] = {
    {"registerComponent", Java_com_quarn_swinv_core_BrindleRegistry_registerComponent, "instdb_register"},
    {"unregisterComponent", Java_com_quarn_swinv_core_BrindleRegistry_unregisterComponent, "instdb_unregister"},
};

// Adds nothing to BridgeTest; it gives these tests their suite name and a base for the fixture
// further down that needs other setters.
class Registration : public BridgeTest {};

// Each row gets one step further than the one before: availability, null check, record creation,
// reading the fields. The first row also passes a null component, so getting NOT_AVAILABLE there
// shows that availability is checked before the argument.
TEST_F(Registration, FailuresRaiseInOrderAndReturnFalse) {
    struct Case {
        const char *condition;
        void (*arrange)();
        bool null_component;
        const char *exception;
        const char *message_after_name; // appended to "<method>: ", or the whole message when it starts with '='
        Lines calls_begin;              // the first registry calls, in order
    } cases[] = {
        {"registry unavailable, component null too",
         [] { fake::script().available = 0; },
         true,
         NOT_AVAILABLE,
         "registry not available",
         {"instdb_is_available()"}},
        {"component null", [] {}, true, NULL_POINTER, "componentDescription null", {"instdb_is_available()"}},
        {"no component record",
         [] { fake::script().create_fails_at = 1; },
         false,
         REGISTRY_ERROR,
         "could not allocate component",
         {"instdb_is_available()", "instdb_create_component(null)"}},
        {"reader fails",
         [] {},
         false,
         ILLEGAL_STATE,
         "=getVendor fails",
         {"instdb_is_available()", "instdb_create_component(null)", "instdb_set_id(#1, \"org.quarn.app\")"}},
    };
    for (const Change &change : changes) {
        for (const Case &c : cases) {
            const std::string row = std::string(change.name) + ", " + c.condition;
            CASE_SCOPE(row);
            c.arrange();
            jobject component = nullptr;
            if (!c.null_component) {
                // The component is set to fail in getVendor in both non-null rows. In "no
                // component record" that failure must not show, since creating the record fails
                // before any getter is read; in "reader fails" the id has already been copied when
                // getVendor throws.
                component = make(RECORDING_DESCRIPTION, "org.quarn.app", 1, "1");
                option(component, "failIn", "getVendor");
            }
            EXPECT_EQ(JNI_FALSE, change.method(env_, cls_, component));
            // For registerComponent, "componentDescription null" becomes "registerComponent:
            // componentDescription null", while "=getVendor fails" becomes just "getVendor fails",
            // because an exception thrown by the component's own getter passes through without the
            // method name.
            const std::string message = c.message_after_name[0] == '='
                                            ? std::string(c.message_after_name + 1)
                                            : std::string(change.name) + ": " + c.message_after_name;
            EXPECT_PENDING(c.exception, message);
            const Lines calls = fake::calls();
            // Has to be an ASSERT: the next line steps calls_begin.size() entries into calls,
            // which would run past the end if fewer calls were logged.
            ASSERT_GE(calls.size(), c.calls_begin.size());
            EXPECT_EQ(c.calls_begin, Lines(calls.begin(), calls.begin() + c.calls_begin.size()));
            // The comparison above covers only the beginning of the log. Rows that stop before a
            // record is created must have no further calls at all, so for them the lengths have to
            // agree too.
            if (c.calls_begin.size() < 2) {
                EXPECT_EQ(c.calls_begin.size(), calls.size()); // nothing created
            }
            // Whatever the failure, neither the change itself nor the lookup that comes before
            // unregistering may be reached.
            EXPECT_TRUE(fake::calls_starting(change.operation).empty());
            EXPECT_TRUE(fake::calls_starting("instdb_query_create").empty());
            EXPECT_TRUE(fake::calls_starting("instdb_can_access_registry").empty());
            expect_clean(row);
        }
    }
}

// The component is valid and the registry answers, so the missing class cache is the one thing
// that can fail. The exact call list places that check after the availability call and before a
// record is created.
TEST_F(Registration, WithoutTheClassCacheNothingIsCreated) {
    Java_com_quarn_swinv_core_BrindleRegistry_cleanup(env_, cls_);
    jobject component = make(DESCRIPTION, "org.quarn.app", 1, "1");
    for (const Change &change : changes) {
        CASE_SCOPE(change.name);
        EXPECT_EQ(JNI_FALSE, change.method(env_, cls_, component));
        EXPECT_PENDING(REGISTRY_ERROR,
                       std::string(change.name) + ": classes not loaded; call BrindleRegistry.load() first");
        EXPECT_EQ(Lines{"instdb_is_available()"}, fake::calls());
    }
    // The loop leaves an instdb_is_available() call in the log. It has to go before loopback runs,
    // since loopback is expected to make no registry call at all, not even that one.
    fake::reset();
    EXPECT_EQ(nullptr, Java_com_quarn_swinv_core_BrindleRegistry_loopback(env_, cls_, component));
    EXPECT_PENDING(REGISTRY_ERROR, "loopback: classes not loaded; call BrindleRegistry.load() first");
    EXPECT_TRUE(fake::calls().empty());
    // Puts back the class cache that cleanup dropped at the start of the test, and the check after
    // it shows that loading raised nothing.
    Java_com_quarn_swinv_core_BrindleRegistry_loadClasses(env_, cls_);
    EXPECT_NO_PENDING();
}

// Only status 1 counts as done; the change is made with the filled record,
// which is freed after it.
TEST_F(Registration, OnlyStatusOneIsSuccess) {
    // Status 2 is there to catch a plain non-zero test: it would turn 2 into JNI_TRUE, where only
    // 1 may give that. A refused change is reported by the return value alone, with no exception
    // pending.
    struct Case {
        int status;
        jboolean expected;
    } cases[] = {{0, JNI_FALSE}, {1, JNI_TRUE}, {2, JNI_FALSE}};
    for (const Change &change : changes) {
        for (const Case &c : cases) {
            const std::string row = std::string(change.name) + " status " + std::to_string(c.status);
            CASE_SCOPE(row);
            // Both statuses are set so that the row need not know which method it drives; each
            // method meets its own.
            fake::script().register_status = c.status;
            fake::script().unregister_status = c.status;
            fake::script().match = fake::Record{}; // registered, so unregistering goes ahead
            jobject component = make(DESCRIPTION, "org.quarn.app", 3, "2.1");
            set(component, "setVendor", "Quarn");

            EXPECT_EQ(c.expected, change.method(env_, cls_, component));
            EXPECT_NO_PENDING();
            const Lines calls = fake::calls();
            // Guards the calls.end() - 2 below, which needs at least two entries.
            ASSERT_GE(calls.size(), 2u);
            // The last two calls must be the change and then the free, both on record #1. Freeing
            // first would hand the registry a dead record.
            EXPECT_EQ((Lines{std::string(change.operation) + "(#1)", "instdb_free_component(#1)"}),
                      Lines(calls.end() - 2, calls.end()));
            const std::vector<fake::Record> changed =
                change.method == changes[0].method ? fake::registered() : fake::unregistered();
            ASSERT_EQ(1u, changed.size());
            // The vendor shows that the record was filled before the change was made. An absent
            // vendor reads as "-", so it fails the comparison instead of being dereferenced.
            EXPECT_EQ("Quarn", changed[0].vendor.value_or("-"));
            EXPECT_TRUE(fake::calls_starting("instdb_can_access_registry").empty());
            expect_clean(row);
        }
    }
}

// The query takes its values from the filled record #1 through the instdb_get_ calls, not from the
// Java object again. The fields are id, unique name, version, instance and location.
TEST_F(Registration, UnregisteringAsksTheRegistryByAllFiveIdentityFields) {
    // An empty record is match enough: unregistering goes ahead because the lookup returned
    // something, whatever its fields hold.
    fake::script().match = fake::Record{};
    jobject component = make(DESCRIPTION, "org.quarn.app", 3, "2.1");
    set(component, "setUniqueName", "quarn-app");
    // No location: it goes to the query as null.
    EXPECT_EQ(JNI_TRUE, Java_com_quarn_swinv_core_BrindleRegistry_unregisterComponent(env_, cls_, component));
    EXPECT_NO_PENDING();
    const Lines calls = fake::calls();
    // Skips the calls that fill the record, so the list below starts at the query.
    auto from = std::find(calls.begin(), calls.end(), "instdb_query_create()");
    ASSERT_NE(calls.end(), from);
    // Compared up to the end of the log, so order and completeness both count: the query is freed
    // as soon as instdb_get has answered, before the change, and the record is freed last.
    EXPECT_EQ(
        (Lines{"instdb_query_create()", "instdb_get_id(#1)", "instdb_query_set_id(Q1, \"org.quarn.app\")",
               "instdb_get_unique_name(#1)", "instdb_query_set_unique_name(Q1, \"quarn-app\")",
               "instdb_get_version(#1)", "instdb_query_set_version(Q1, \"2.1\")", "instdb_get_instance(#1)",
               "instdb_query_set_instance(Q1, 3)", "instdb_get_location(#1)", "instdb_query_set_location(Q1, null)",
               "instdb_get(Q1)", "instdb_query_free(Q1)", "instdb_unregister(#1)", "instdb_free_component(#1)"}),
        Lines(from, calls.end()));
}

TEST_F(Registration, UnregisteringWhatTheRegistryDoesNotHold) {
    struct Case {
        const char *condition;
        bool query_fails;
        bool raises;
    } cases[] = {{"no match", false, false}, {"no query record", true, true}};
    for (const Case &c : cases) {
        CASE_SCOPE(c.condition);
        // The first row sets no match, so the lookup runs and finds nothing; in the second the
        // query cannot be created and the lookup is never reached.
        fake::script().query_create_fails = c.query_fails;
        jobject component = make(DESCRIPTION, "org.quarn.gone", 1, "1");
        // Counts as removed either way; without a query the caller also gets
        // the RegistryError.
        EXPECT_EQ(JNI_TRUE, Java_com_quarn_swinv_core_BrindleRegistry_unregisterComponent(env_, cls_, component));
        if (c.raises) {
            EXPECT_PENDING(REGISTRY_ERROR, "could not allocate memory for query");
        } else {
            EXPECT_NO_PENDING();
        }
        EXPECT_TRUE(fake::calls_starting("instdb_unregister").empty());
        // The open parenthesis in the prefix matters: without it, field getters such as
        // instdb_get_id(#1) would be counted as lookups.
        EXPECT_TRUE(fake::calls_starting("instdb_get(").size() == (c.query_fails ? 0u : 1u));
        EXPECT_EQ("instdb_free_component(#1)", fake::calls().back());
        expect_clean(c.condition);
    }
}

// ---------------------------------------------------------------------------
// loopback

jobject loopback(JNIEnv *env, jclass cls, jobject component) {
    return Java_com_quarn_swinv_core_BrindleRegistry_loopback(env, cls, component);
}

// What the original and its expected copy share: every scalar field, with a
// second display name and a second data pair.
void describe_loopback_editor(jobject description) {
    describe_editor(description, "product");
    set_display_name(description, "de", "Bearbeiter");
    set_data(description, "licence", "MIT");
}

// A description with more than its identity, as a relation of the original.
jobject full(const char *id, int instance, const char *version) {
    // Unique name, vendor and type are the extras that loopback must drop when this description is
    // a relation. The id doubles as the unique name, so a copy that kept it would be noticed.
    jobject description = make(DESCRIPTION, id, instance, version);
    set(description, "setUniqueName", id);
    set(description, "setVendor", "Quarn");
    set_type(description, "feature");
    return description;
}

TEST_F(Registration, LoopbackRebuildsEveryFieldAndRelationsAsIdentityOnly) {
    // Neither read nor write access is needed: the registry is never asked.
    fake::script().available = 0;
    fake::script().can_read = 0;
    fake::script().can_write = 0;

    jobject original = make(DESCRIPTION, "org.quarn.editor", 2, "3.1");
    describe_loopback_editor(original);
    // The relations mix bare references with full descriptions, and one has a null version. All of
    // them are expected back as plain descriptions holding id, instance and version, as built for
    // expected below.
    set_parent(original, full("org.quarn.suite", 1, "5"));
    add_child(original, make(REFERENCE, "org.quarn.spell", 1, "0.9"));
    add_child(original, full("org.quarn.print", 2, "1.1"));
    add_required(original, make(REFERENCE, "org.quarn.runtime", 2, "8"));
    add_dependent(original, full("org.quarn.macros", 1, nullptr));

    // Same scalars; every relation an identity-only description.
    jobject expected = make(DESCRIPTION, "org.quarn.editor", 2, "3.1");
    describe_loopback_editor(expected);
    set_parent(expected, make(DESCRIPTION, "org.quarn.suite", 1, "5"));
    add_child(expected, make(DESCRIPTION, "org.quarn.spell", 1, "0.9"));
    add_child(expected, make(DESCRIPTION, "org.quarn.print", 2, "1.1"));
    add_required(expected, make(DESCRIPTION, "org.quarn.runtime", 2, "8"));
    add_dependent(expected, make(DESCRIPTION, "org.quarn.macros", 1, nullptr));

    jobject rebuilt = loopback(env_, cls_, original);
    EXPECT_NO_PENDING();
    ASSERT_NE(nullptr, rebuilt);
    EXPECT_FALSE(env_->IsSameObject(original, rebuilt));
    EXPECT_EQ("com.quarn.swinv.core.ComponentDescription", harness::class_name_of(rebuilt));
    EXPECT_TRUE(harness::call_boolean(expected, "equals", "(Ljava/lang/Object;)Z", rebuilt));
    settle("equals");
    // Reads a scalar and the parent directly, so the result does not rest on equals alone. The
    // original parent had the unique name "org.quarn.suite", which must be gone here.
    EXPECT_EQ("quarn-editor", harness::string_of(rebuilt, "getUniqueName").value_or("-"));
    jobject parent = harness::call_object(rebuilt, "getParent", "()Lcom/quarn/swinv/core/ComponentReference;");
    settle("getParent");
    ASSERT_NE(nullptr, parent);
    EXPECT_EQ("org.quarn.suite", harness::string_of(parent, "getID").value_or("-"));
    EXPECT_FALSE(harness::string_of(parent, "getUniqueName")); // identity only

    // "instdb_get(" is written with its parenthesis so that reading fields from the record is not
    // mistaken for a registry lookup.
    for (const char *operation : {"instdb_is_available", "instdb_can_access_registry", "instdb_register",
                                  "instdb_unregister", "instdb_get(", "instdb_query_create"}) {
        EXPECT_TRUE(fake::calls_starting(operation).empty()) << operation;
    }
    EXPECT_EQ("instdb_free_component(#1)", fake::calls().back());
}

// Unlike registerComponent, loopback creates its record before it looks at the component. A null
// component is therefore noticed while filling, with a record already made, and that row expects a
// free as well.
TEST_F(Registration, LoopbackFailuresReturnNullAndFreeTheRecord) {
    struct Case {
        const char *condition;
        void (*arrange)();
        bool null_component;
        const char *exception;
        const char *message;
        bool record_made;
    } cases[] = {
        {"no component record", [] { fake::script().create_fails_at = 1; }, false, REGISTRY_ERROR,
         "loopback: could not allocate component", false},
        {"component null", [] {}, true, NULL_POINTER, "instdb_jni_fill_component: null componentDescription", true},
        {"reader fails", [] {}, false, ILLEGAL_STATE, "getVendor fails", true},
    };
    for (const Case &c : cases) {
        CASE_SCOPE(c.condition);
        c.arrange();
        jobject component = nullptr;
        if (!c.null_component) {
            component = make(RECORDING_DESCRIPTION, "org.quarn.app", 1, "1");
            option(component, "failIn", "getVendor");
        }
        EXPECT_EQ(nullptr, loopback(env_, cls_, component));
        EXPECT_PENDING(c.exception, c.message);
        const Lines calls = fake::calls();
        ASSERT_FALSE(calls.empty());
        // Creating the record is the first call, with no availability check ahead of it. When
        // creation fails, that same call is also the last one, as there is nothing to free.
        EXPECT_EQ("instdb_create_component(null)", calls.front());
        EXPECT_EQ(c.record_made ? "instdb_free_component(#1)" : "instdb_create_component(null)", calls.back());
        EXPECT_EQ(c.record_made ? 1u : 0u, fake::created().size());
        expect_clean(c.condition);
    }
}

// On the shadow class path, whose ComponentDescription setters throw when
// handed "throw": the builder fails after the reader succeeded.
class IsolatedLoopbackThrowingSetters : public Registration {};

TEST_F(IsolatedLoopbackThrowingSetters, BuilderFailureReturnsNullAndFreesTheRecord) {
    jobject original = make(DESCRIPTION, "org.quarn.app", 1, "1");
    set(original, "setUniqueName", "quarn-app");
    // setData would refuse the value here too; the table takes it directly.
    jobject table = harness::call_object(original, "getData", "()Ljava/util/Hashtable;");
    settle("getData");
    table_put(table, harness::jstr("mode"), harness::jstr("throw"));

    // The setter's exception reaches the caller unchanged, and null comes back rather than a
    // half-built description.
    EXPECT_EQ(nullptr, loopback(env_, cls_, original));
    EXPECT_PENDING(ILLEGAL_STATE, "setData refuses");
    ASSERT_EQ(1u, fake::created().size());
    EXPECT_EQ((std::vector<fake::TextPair>{{"mode", "throw"}}), fake::created()[0].data); // the reader got it all
    EXPECT_EQ("instdb_free_component(#1)", fake::calls().back());
}

} // namespace
