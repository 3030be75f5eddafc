// SPDX-License-Identifier: Apache-2.0
// Registering, looking up, listing and unregistering through the C
// interface, against a registry under a temporary root.
#include <malloc.h>

#include <iterator>
#include <thread>
#include <tuple>

#include "support.hpp"

namespace instdb_test {
namespace {

// Stores records with instdb_register and reads them back by query, through lookup or instdb_get,
// and as a full listing from instdb_get_xall. ID and instance together form an identity:
// registering it again replaces the record, and unregistering needs nothing else. A listing is
// owned by the caller, while a looked-up record lasts until the next lookup on its thread, so
// tests finish with it before looking up again. The broken-marking tests work on null-terminated
// arrays, where the mark is written into the records' own data under instdb.broken.
class Registry : public RegistryTest {};

// Builds a record with a value in each field and at least one entry in each relation, for
// round-trip comparisons through expect_same. Its identity is editor with instance 2, which
// callers rely on when they look it up, replace it or unregister it.
Component full_component() {
    Component c = make("editor", 2, "3.1");
    instdb_set_unique_name(c.get(), "com.example.editor");
    instdb_set_location(c.get(), "/opt/editor");
    instdb_set_uninstaller(c.get(), "/opt/editor/uninstall --quiet 'all files'");
    // Quotes, a semicolon and a comment marker would break a statement pasted together from text;
    // the value has to come back as plain data.
    instdb_set_vendor(c.get(), "Example; Inc. \"quoted\" ' DROP TABLE component; --");
    instdb_set_type(c.get(), INSTDB_TYPE_FEATURE);
    instdb_add_display_name(c.get(), "en", "Editor");
    // Text outside ASCII, written as escaped bytes so that it does not depend on the encoding of
    // the source.
    instdb_add_display_name(c.get(), "ja", "\xE3\x82\xA8\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xBF");
    // A language without a name, to check that the registry keeps it in the language list with its
    // name still null.
    instdb_add_display_name(c.get(), "xx", nullptr);
    instdb_add_compatible_version(c.get(), "3.0");
    instdb_add_compatible_version(c.get(), "2.9");
    instdb_set_data(c.get(), "license", "MIT");
    // Tabs and newlines inside a key and a value would be split by any storage that used them as
    // separators.
    instdb_set_data(c.get(), "path\twith\ttabs", "line1\nline2");
    Component parent = make("suite", 1, "10");
    instdb_set_parent(c.get(), parent.get());
    // The cast gives both tuples the same type; a bare nullptr would deduce a different one, and
    // the braced list could not be iterated. The second child has no version, so a null version is
    // stored too.
    for (auto [id, inst, ver] : {std::tuple{"spell", 1, "1.0"}, std::tuple{"syntax", 4, (const char *)nullptr}}) {
        Component child = make(id, inst, ver);
        instdb_add_child_component(c.get(), child.get());
    }
    Component req = make("runtime", 0, "8");
    instdb_add_required_component(c.get(), req.get());
    Component dep = make("macros", 1, "0.1");
    instdb_add_dependent_component(c.get(), dep.get());
    // The parent and the related records made above are destroyed on return. The component stays
    // usable because relations keep identities of their own, not the caller's records.
    return c;
}

// Compares two records field by field, with want as the model. Strings pass through str because
// either side may be null, as the xx display name is. A failed ASSERT here returns from this
// helper alone; the calling test carries on.
void expect_same(const instdb_component *want, const instdb_component *got) {
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(str(instdb_get_id(got)), str(instdb_get_id(want)));
    EXPECT_EQ(instdb_get_instance(got), instdb_get_instance(want));
    EXPECT_EQ(str(instdb_get_version(got)), str(instdb_get_version(want)));
    EXPECT_EQ(str(instdb_get_unique_name(got)), str(instdb_get_unique_name(want)));
    EXPECT_EQ(str(instdb_get_location(got)), str(instdb_get_location(want)));
    EXPECT_EQ(str(instdb_get_uninstaller(got)), str(instdb_get_uninstaller(want)));
    EXPECT_EQ(str(instdb_get_vendor(got)), str(instdb_get_vendor(want)));
    EXPECT_EQ(instdb_get_type(got), instdb_get_type(want));
    // The languages are taken from want and compared as a list first, so an extra or missing
    // language in got is reported even though the names are then asked for just want's languages.
    auto langs = take_strings(instdb_get_display_languages(want));
    EXPECT_EQ(take_strings(instdb_get_display_languages(got)), langs);
    for (const auto &l : langs)
        EXPECT_EQ(str(instdb_get_display_name(got, l.c_str())), str(instdb_get_display_name(want, l.c_str()))) << l;
    EXPECT_EQ(take_strings(instdb_get_compatible_versions(got)), take_strings(instdb_get_compatible_versions(want)));
    EXPECT_EQ(take_pairs(instdb_get_data_pairs(got)), take_pairs(instdb_get_data_pairs(want)));
    Component gp(instdb_get_parent_reference(got)), wp(instdb_get_parent_reference(want));
    // Fails unless both parents are present or both absent, which is why testing wp alone is
    // enough before both are read.
    ASSERT_EQ(gp == nullptr, wp == nullptr);
    if (wp) {
        EXPECT_EQ(str(instdb_get_id(gp.get())), str(instdb_get_id(wp.get())));
        EXPECT_EQ(instdb_get_instance(gp.get()), instdb_get_instance(wp.get()));
        EXPECT_EQ(str(instdb_get_version(gp.get())), str(instdb_get_version(wp.get())));
    }
    EXPECT_EQ(take_identities(instdb_get_child_references(got)), take_identities(instdb_get_child_references(want)));
    EXPECT_EQ(take_identities(instdb_get_required_references(got)),
              take_identities(instdb_get_required_references(want)));
    EXPECT_EQ(take_identities(instdb_get_dependent_references(got)),
              take_identities(instdb_get_dependent_references(want)));
}

TEST_F(Registry, EveryFieldAndRelationSurvivesTheRoundTrip) {
    Component c = full_component();
    ASSERT_EQ(instdb_register(c.get()), 1);
    // The record is read by two routes, a query here and the listing below, and both must rebuild
    // the whole of it.
    expect_same(c.get(), lookup("editor", 2));
    Array all(instdb_get_xall());
    ASSERT_EQ(count(all.get()), 1u);
    expect_same(c.get(), all.get()[0]);
}

TEST_F(Registry, WideRecordsComeBackWhole) {
    // Enough entries in each list that a cut-off, a lost row or a wrong order in reading back
    // would show in the comparison.
    constexpr int kWide = 3000;
    Component c = make("wide", 1, "1");
    for (int i = 0; i < kWide; ++i) {
        // The number gets a different prefix in each list, so entries that strayed from one list
        // into another would be noticed.
        std::string k = std::to_string(i);
        instdb_add_display_name(c.get(), ("l" + k).c_str(), ("name " + k).c_str());
        instdb_add_compatible_version(c.get(), ("v" + k).c_str());
        instdb_set_data(c.get(), ("d" + k).c_str(), k.c_str());
        Component r = make(("r" + k).c_str(), 1);
        instdb_add_child_component(c.get(), r.get());
    }
    ASSERT_EQ(instdb_register(c.get()), 1);
    expect_same(c.get(), lookup("wide", 1));
    Array all(instdb_get_xall());
    ASSERT_EQ(count(all.get()), 1u);
    expect_same(c.get(), all.get()[0]);
    // What was read back takes changes as a record made here does.
    instdb_component *listed = all.get()[0];
    // l7 and v9 are already among the 3000 entries, so the first call renames and the second adds
    // nothing. Both sizes must stay at 3000, which holds only if the read-back record still finds
    // its existing entries.
    instdb_add_display_name(listed, "l7", "renamed");
    instdb_add_compatible_version(listed, "v9");
    EXPECT_STREQ(instdb_get_display_name(listed, "l7"), "renamed");
    EXPECT_EQ(take_strings(instdb_get_display_languages(listed)).size(), size_t{kWide});
    EXPECT_EQ(take_strings(instdb_get_compatible_versions(listed)).size(), size_t{kWide});
}

TEST_F(Registry, ReRegisteringAnIdentityReplacesIt) {
    Component c = full_component();
    ASSERT_EQ(instdb_register(c.get()), 1);
    // Has the same identity but far fewer fields than the first record. The comparison below
    // therefore also checks that the old vendor, parent, children and other languages are gone,
    // not merged in.
    Component upgrade = make("editor", 2, "4.0");
    instdb_add_display_name(upgrade.get(), "en", "Editor 4");
    instdb_set_data(upgrade.get(), "license", "GPL");
    ASSERT_EQ(instdb_register(upgrade.get()), 1);
    // Another instance is another component.
    Component second = make("editor", 3, "3.1");
    ASSERT_EQ(instdb_register(second.get()), 1);

    expect_same(upgrade.get(), lookup("editor", 2));
    // Two records remain from three registrations: the upgrade took the place of the first, and
    // instance 3 stands beside it.
    EXPECT_EQ(take_identities(instdb_get_xall()), (std::vector<Ident>{{"editor", 2, "4.0"}, {"editor", 3, "3.1"}}));
}

TEST_F(Registry, RecordsWithoutAnIdAreNotRegistered) {
    Component none(instdb_create_component(nullptr));
    // An empty ID is refused on registering, just as a missing one is, and the listing confirms
    // that nothing was written.
    Component empty(instdb_create_component(""));
    EXPECT_EQ(instdb_register(none.get()), 0);
    EXPECT_EQ(instdb_register(empty.get()), 0);
    EXPECT_EQ(instdb_register(nullptr), 0);
    // A null record is a failure here, unlike an identity that is not registered, for which
    // unregistering reports 1.
    EXPECT_EQ(instdb_unregister(nullptr), 0);
    EXPECT_EQ(count(Array(instdb_get_xall()).get()), 0u);
}

// Runs a table of queries against three components. The criteria are joined by and: a component
// has to meet all that are set, and null, an empty string or an instance of 0 or less sets none.
TEST_F(Registry, QueriesMatchEveryCriterionTheySet) {
    struct Row {
        const char *id;
        int instance;
        const char *version, *location, *unique;
    };
    // Registered in this order; among several matches the latest wins.
    const Row kRegistered[] = {
        {"db", 1, "1.0", "/opt/db1", "org.db"},
        {"db", 2, "2.0", "/opt/db2", "org.db"},
        {"web", 1, "2.0", "/opt/web", "org.web"},
    };
    // The order of registration decides some cases. Version 2.0 alone fits both db/2 and web/1,
    // and web/1 is expected because it was registered last.
    for (const auto &r : kRegistered) {
        Component c = make(r.id, r.instance, r.version);
        instdb_set_location(c.get(), r.location);
        instdb_set_unique_name(c.get(), r.unique);
        ASSERT_EQ(instdb_register(c.get()), 1);
    }
    // A null want_id means that nothing may be found. In the row with one criterion off, the
    // location belongs to db/2 while the ID, instance and version belong to db/1, so no single
    // component fits.
    const struct {
        const char *label;
        const char *id;
        int instance;
        const char *version, *location, *unique;
        const char *want_id;
        int want_instance;
    } kCases[] = {
        {"id, any instance: the latest", "db", 0, nullptr, nullptr, nullptr, "db", 2},
        {"negative instance means any", "db", -1, nullptr, nullptr, nullptr, "db", 2},
        {"id and instance", "db", 1, nullptr, nullptr, nullptr, "db", 1},
        {"instance not registered", "db", 3, nullptr, nullptr, nullptr, nullptr, 0},
        {"version alone", nullptr, 0, "2.0", nullptr, nullptr, "web", 1},
        {"id and version", "db", 0, "1.0", nullptr, nullptr, "db", 1},
        {"location", nullptr, 0, nullptr, "/opt/db2", nullptr, "db", 2},
        {"unique name", nullptr, 0, nullptr, nullptr, "org.web", "web", 1},
        {"every criterion", "db", 1, "1.0", "/opt/db1", "org.db", "db", 1},
        {"one criterion off", "db", 1, "1.0", "/opt/db2", "org.db", nullptr, 0},
        // A query that sets no criterion matches nothing, not the latest.
        {"no criterion at all", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0},
        {"empty strings are no criteria", "", 0, "", "", "", nullptr, 0},
        {"instance 0 and below is no criterion", nullptr, -1, "", nullptr, nullptr, nullptr, 0},
        {"an empty string beside a criterion", "", 0, "2.0", "", nullptr, "web", 1},
        {"instance alone", nullptr, 2, nullptr, nullptr, nullptr, "db", 2},
        {"unknown id", "mail", 0, nullptr, nullptr, nullptr, nullptr, 0},
        {"no pattern matching", "d%", 0, nullptr, nullptr, nullptr, nullptr, 0},
        {"case matters", "DB", 0, nullptr, nullptr, nullptr, nullptr, 0},
        {"quote in a value", "db' OR '1'='1", 0, nullptr, nullptr, nullptr, nullptr, 0},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.label);
        // A new query per case, so a criterion from one row cannot narrow the next.
        Query q(instdb_query_create());
        instdb_query_set_id(q.get(), k.id);
        instdb_query_set_instance(q.get(), k.instance);
        instdb_query_set_version(q.get(), k.version);
        instdb_query_set_location(q.get(), k.location);
        instdb_query_set_unique_name(q.get(), k.unique);
        // The setters are called even for null and empty values, so this also checks that setting
        // such a value leaves the criterion out.
        const instdb_component *got = instdb_get(q.get());
        if (!k.want_id) {
            EXPECT_EQ(got, nullptr);
            continue;
        }
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(instdb_get_id(got), k.want_id);
        EXPECT_EQ(instdb_get_instance(got), k.want_instance);
    }
    EXPECT_EQ(instdb_get(nullptr), nullptr);
    // A fresh query without a setter called matches nothing either.
    Query empty(instdb_query_create());
    EXPECT_EQ(instdb_get(empty.get()), nullptr);
}

TEST_F(Registry, QueryKeepsItsOwnCopies) {
    Component c = make("tool", 1);
    ASSERT_EQ(instdb_register(c.get()), 1);
    Query q(instdb_query_create());
    char id[] = "tool";
    instdb_query_set_id(q.get(), id);
    // Turns the caller's buffer into pool, which is not registered. The lookup succeeds only if
    // the query copied tool when it was set.
    id[0] = 'p';
    EXPECT_NE(instdb_get(q.get()), nullptr);
}

TEST_F(Registry, UnregisterRemovesOneIdentityWithItsRelations) {
    Component a = full_component();
    Component b = make("editor", 5, "3.1");
    ASSERT_EQ(instdb_register(a.get()), 1);
    ASSERT_EQ(instdb_register(b.get()), 1);
    // Carries the ID and instance but no version, though the registered record has 3.1: the
    // identity alone selects what is removed.
    Component target = make("editor", 2);
    EXPECT_EQ(instdb_unregister(target.get()), 1);
    EXPECT_EQ(lookup("editor", 2), nullptr);
    // Shares the ID with the removed component, so it would be lost if the instance were left out
    // of the deletion.
    EXPECT_NE(lookup("editor", 5), nullptr);
    // Gone already: nothing to remove counts as removed.
    EXPECT_EQ(instdb_unregister(target.get()), 1);
    // Registering again starts clean: no relation of the old one remains.
    ASSERT_EQ(instdb_register(target.get()), 1);
    const instdb_component *again = lookup("editor", 2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(count(Array(instdb_get_child_references(again)).get()), 0u);
    EXPECT_TRUE(take_pairs(instdb_get_data_pairs(again)).empty());
}

TEST_F(Registry, ListingIsOrderedByIdAndInstance) {
    // Registered as b/2, a/1, b/1 and listed as a/1, b/1, b/2, so neither the order of
    // registration nor the ID alone explains the result.
    for (auto [id, inst] : {std::pair{"b", 2}, std::pair{"a", 1}, std::pair{"b", 1}}) {
        Component c = make(id, inst);
        ASSERT_EQ(instdb_register(c.get()), 1);
    }
    EXPECT_EQ(take_identities(instdb_get_xall()),
              (std::vector<Ident>{{"a", 1, std::nullopt}, {"b", 1, std::nullopt}, {"b", 2, std::nullopt}}));
}

TEST_F(Registry, AnEmptyRegistryListsNothingAndFindsNothing) {
    Array all(instdb_get_xall());
    // An empty listing is a real array holding just its terminator. Callers may walk it without a
    // null check being the thing that stops them.
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(count(all.get()), 0u);
    EXPECT_EQ(lookup("anything"), nullptr);
}

// A related component of the broken-marking tables, by identity.
struct Ref {
    const char *id;
    // In a reference 0 stands for any instance: a parent given as suite/0 is satisfied by suite/1.
    int instance;
    // Null asks for no particular version and is left out of the mark, as in libx/1; otherwise the
    // version must be the component's own or one it lists as compatible.
    const char *version;
};

// Registers components with satisfied and unsatisfied references, lists them, and compares the
// marks. A mark reads kind=id/instance, with /version when one was asked for; several are joined
// by a comma and a space, the parent first.
TEST_F(Registry, BrokenComponentsAreMarkedInTheirData) {
    struct Installed {
        const char *id;
        int instance;
        const char *version;
        std::vector<const char *> compatible;
    };
    // Runtime is at version 8 and also answers for 7 and 6. A requirement for 6 is therefore met,
    // while one for 9 is not.
    const Installed kInstalled[] = {
        {"runtime", 1, "8", {"7", "6"}},
        {"suite", 1, "10", {}},
    };
    for (const auto &s : kInstalled) {
        Component c = make(s.id, s.instance, s.version);
        for (auto *v : s.compatible) instdb_add_compatible_version(c.get(), v);
        ASSERT_EQ(instdb_register(c.get()), 1);
    }
    // The last row mixes three references: the parent gone/1/1 is missing, runtime/1/8 is present
    // and libx/1 is missing, so the mark names two of them.
    const struct {
        const char *id;
        std::optional<Ref> parent;
        std::vector<Ref> required;
        const char *mark; // null: not broken
    } kCases[] = {
        {"ok-plain", std::nullopt, {}, nullptr},
        {"ok-parent", Ref{"suite", 1, "10"}, {}, nullptr},
        {"ok-parent-any-instance", Ref{"suite", 0, nullptr}, {}, nullptr},
        {"ok-compatible-version", std::nullopt, {{"runtime", 1, "6"}}, nullptr},
        {"missing-parent", Ref{"office", 1, nullptr}, {}, "parent=office/1"},
        {"parent-wrong-instance", Ref{"suite", 2, "10"}, {}, "parent=suite/2/10"},
        {"required-wrong-version", std::nullopt, {{"runtime", 0, "9"}}, "required=runtime/0/9"},
        {"two-missing",
         Ref{"gone", 1, "1"},
         {{"runtime", 1, "8"}, {"libx", 1, nullptr}},
         "parent=gone/1/1, required=libx/1"},
    };
    for (const auto &k : kCases) {
        Component c = make(k.id, 1);
        if (k.parent) {
            Component p = make(k.parent->id, k.parent->instance, k.parent->version);
            instdb_set_parent(c.get(), p.get());
        }
        for (const auto &r : k.required) {
            Component rc = make(r.id, r.instance, r.version);
            instdb_add_required_component(c.get(), rc.get());
        }
        // A stale mark from an earlier listing is never stored.
        instdb_set_data(c.get(), "instdb.broken", "stale");
        ASSERT_EQ(instdb_register(c.get()), 1);
    }
    Array all(instdb_get_xall());
    instdb_flag_broken_components(all.get());
    // Counts the cases met in the listing. Without it, a component missing from the listing would
    // skip its check and the test would still pass.
    size_t checked = 0;
    for (auto **p = all.get(); *p; ++p) {
        std::string id = instdb_get_id(*p);
        for (const auto &k : kCases) {
            if (id != k.id) continue;
            SCOPED_TRACE(id);
            EXPECT_EQ(data_value(*p, "instdb.broken"), str(k.mark));
            ++checked;
        }
        if (id == "runtime" || id == "suite") {
            EXPECT_EQ(data_value(*p, "instdb.broken"), std::nullopt);
        }
    }
    EXPECT_EQ(checked, std::size(kCases));
    // A null array must be accepted, as marking has nothing to do.
    instdb_flag_broken_components(nullptr);
}

TEST_F(Registry, BrokenMarkingCountsComponentsOfTheSameList) {
    // Records not registered yet, listed together: each satisfies the other.
    Component app = make("app", 1);
    Component lib = make("lib", 1, "2");
    instdb_add_required_component(app.get(), lib.get());
    Component orphan = make("orphan", 1);
    Component nowhere = make("nowhere", 1);
    instdb_set_parent(orphan.get(), nowhere.get());
    // The array borrows the records from their owners above and ends with null, which is how the
    // marking knows where to stop.
    instdb_component *list[] = {app.get(), lib.get(), orphan.get(), nullptr};
    instdb_flag_broken_components(list);
    EXPECT_EQ(data_value(app.get(), "instdb.broken"), std::nullopt);
    // Nowhere exists as a record but is neither in the array nor registered, so it does not count
    // as present.
    EXPECT_EQ(data_value(orphan.get(), "instdb.broken"), "parent=nowhere/1");
    // Marking again after the parent appears clears the mark.
    ASSERT_EQ(instdb_register(nowhere.get()), 1);
    // Nowhere is still not in the array, so this time the answer has to come from the registry.
    // The old mark must go as well, not just fail to be written again.
    instdb_flag_broken_components(list);
    EXPECT_EQ(data_value(orphan.get(), "instdb.broken"), std::nullopt);
}

// Arrays that are not the registry's listing: several instances of one ID
// that only the array holds, each reference to be matched by its own
// instance, and references the database answers, met in the order A, B, A,
// so that a reference asked again takes its own answer, not the last one's.
TEST_F(Registry, BrokenMarkingOverArraysThatDifferFromTheRegistry) {
    // These two are registered but left out of the array, so references to them can be met by the
    // database alone.
    for (const char *id : {"present-a", "present-b"}) {
        Component c = make(id, 1, "1");
        ASSERT_EQ(instdb_register(c.get()), 1);
    }
    // Base is nowhere, and its three instances must each appear in the right row's mark. For lib,
    // the array has instances 1 to 3 with versions 1 to 3: lib/3/3 is met, lib/2/9 fails on the
    // version and lib/4 on the instance.
    const struct {
        Ref row;
        Ref required;
        const char *mark;
    } kRows[] = {
        {{"lib", 1, "1"}, {"base", 1, nullptr}, "required=base/1"},
        {{"lib", 2, "2"}, {"base", 2, nullptr}, "required=base/2"},
        {{"lib", 3, "3"}, {"base", 3, nullptr}, "required=base/3"},
        {{"uses-first", 1, nullptr}, {"lib", 1, "1"}, nullptr},
        {{"uses-third", 1, nullptr}, {"lib", 3, "3"}, nullptr},
        {{"uses-second-wrongly", 1, nullptr}, {"lib", 2, "9"}, "required=lib/2/9"},
        {{"uses-fourth", 1, nullptr}, {"lib", 4, nullptr}, "required=lib/4"},
        {{"a-missing", 1, nullptr}, {"missing-a", 1, nullptr}, "required=missing-a/1"},
        {{"b-present", 1, nullptr}, {"present-b", 1, nullptr}, nullptr},
        {{"a-missing-again", 1, nullptr}, {"missing-a", 1, nullptr}, "required=missing-a/1"},
        {{"a-present", 1, nullptr}, {"present-a", 1, nullptr}, nullptr},
        {{"b-missing", 1, nullptr}, {"missing-b", 1, nullptr}, "required=missing-b/1"},
        {{"a-present-again", 1, nullptr}, {"present-a", 1, nullptr}, nullptr},
    };
    // Rows owns the records and array borrows their addresses. Growing rows moves the owners, not
    // the records, so the borrowed pointers stay valid; rows has to outlive the marking and the
    // checks.
    std::vector<Component> rows;
    std::vector<instdb_component *> array;
    for (const auto &k : kRows) {
        rows.push_back(make(k.row.id, k.row.instance, k.row.version));
        Component required = make(k.required.id, k.required.instance, k.required.version);
        ASSERT_EQ(instdb_add_required_component(rows.back().get(), required.get()), 1);
        array.push_back(rows.back().get());
    }
    // The terminator goes in last. The checking loop is bounded by kRows, not by the array, so it
    // does not reach this entry.
    array.push_back(nullptr);
    instdb_flag_broken_components(array.data());
    // Records were added in the order of the table, so array[i] belongs to kRows[i] and needs no
    // search by ID.
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        SCOPED_TRACE(std::string(kRows[i].row.id) + " requiring " + kRows[i].required.id);
        EXPECT_EQ(data_value(array[i], "instdb.broken"), str(kRows[i].mark));
    }
}

TEST_F(Registry, TheLookedUpRecordLivesUntilTheNextLookupOnItsThread) {
    Component a = make("a", 1, "1");
    ASSERT_EQ(instdb_register(a.get()), 1);
    const instdb_component *first = lookup("a");
    ASSERT_NE(first, nullptr);
    const instdb_component *from_other_thread = nullptr;
    // Joined at once, so the other lookup has finished before the checks. Its pointer is compared
    // with null and not read, because the thread that looked the record up has ended.
    std::thread([&] { from_other_thread = lookup("a"); }).join();
    EXPECT_NE(from_other_thread, nullptr);
    // Another thread's lookups leave this thread's record alone.
    EXPECT_STREQ(instdb_get_version(first), "1");
}

#if defined(__SANITIZE_ADDRESS__)
// The figures from mallinfo2 describe glibc's allocator. AddressSanitizer puts its own in its
// place, so the memory test is skipped in that build.
#define INSTDB_NATIVE_MALLOC 0
#else
#define INSTDB_NATIVE_MALLOC 1
#endif

TEST_F(Registry, LookupsKeepMemoryBounded) {
    if (!INSTDB_NATIVE_MALLOC) GTEST_SKIP() << "allocator statistics are the sanitizer's";
    Component c = full_component();
    ASSERT_EQ(instdb_register(c.get()), 1);
    Query q(instdb_query_create());
    instdb_query_set_id(q.get(), "editor");
    // Warms up first, so memory taken once and then kept, such as caches or buffers, is already in
    // the starting figure.
    for (int i = 0; i < 1000; ++i) ASSERT_NE(instdb_get(q.get()), nullptr);
    size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 100000; ++i) ASSERT_NE(instdb_get(q.get()), nullptr);
    size_t after = mallinfo2().uordblks;
    // The allowance of 64 KiB over 100000 lookups is less than one byte for each, so a leak of
    // even a small block per lookup fails, while a little noise does not.
    EXPECT_LT(after, before + 64 * 1024) << "before " << before << " after " << after;
}

TEST_F(Registry, ThreadsRegisterAndLookUpAtOnce) {
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized after. Each thread writes to its own element,
    // so no lock is needed.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // The number t is captured by value, since the loop changes it while the threads run;
        // failures is shared by reference and outlives them because of the joins below.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kEach; ++i) {
                std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
                Component c = make(id.c_str(), 1, "1");
                if (instdb_register(c.get()) != 1) ++failures[t];
                // Reads back its own registration while the others write. The result stays valid
                // for the check because this thread makes no lookup in between.
                const instdb_component *got = lookup(id.c_str(), 1);
                if (!got || std::string(instdb_get_id(got)) != id) ++failures[t];
            }
        });
    }
    // Joining comes before the counts are read, so all writes to failures are complete and
    // visible. The listing must then hold 4 times 50, that is 200 components, as the IDs carry the
    // thread number and do not clash.
    for (auto &th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    EXPECT_EQ(count(Array(instdb_get_xall()).get()), size_t{kThreads * kEach});
}

} // namespace
} // namespace instdb_test
