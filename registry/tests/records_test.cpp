// SPDX-License-Identifier: Apache-2.0
// Component and query records on their own: copies, nulls and arrays.
#include <cstring>

#include "support.hpp"

namespace instdb_test {
namespace {

using StringSetter = int (*)(instdb_component *, const char *);
using StringGetter = const char *(*)(const instdb_component *);

// Exercises the C interface on records in memory, writing through setters and adders and reading
// back through getters; one fixture test also registers its records and looks them up. Calls whose
// result is checked return nonzero on success and 0 on refusal, and an unset string or parent
// reads as null. Tables of function pointers put several fields or relations through the same
// steps. List getters hand back arrays that the take_ helpers or an Array owner receive, so a test
// that needs an array twice inspects it first and then passes it on with release().
struct StringField {
    const char *name;
    StringSetter set;
    StringGetter get;
};

// A row pairs a setter with the getter that must see its effect. Another string field with these
// two signatures needs just one more row to go through the whole test below.
const StringField kStringFields[] = {
    {"id", instdb_set_id, instdb_get_id},
    {"version", instdb_set_version, instdb_get_version},
    {"unique_name", instdb_set_unique_name, instdb_get_unique_name},
    {"location", instdb_set_location, instdb_get_location},
    {"uninstaller", instdb_set_uninstaller, instdb_get_uninstaller},
    {"vendor", instdb_set_vendor, instdb_get_vendor},
};

TEST(Records, StringFieldsAreCopiedAndCanBeCleared) {
    for (const auto &field : kStringFields) {
        SCOPED_TRACE(field.name);
        // A fresh record per field, so the null check that follows cannot be upset by a field set
        // in an earlier turn. The null ID also lets the id row start unset like the others.
        Component c(instdb_create_component(nullptr));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(field.get(c.get()), nullptr);
        // The array is 15 bytes, 14 characters and the terminator. The text copied over it later
        // also has 14 characters, so it fits exactly; a longer replacement would overrun the
        // buffer.
        char buffer[] = "original value";
        EXPECT_NE(field.set(c.get(), buffer), 0);
        std::strcpy(buffer, "changed value!");
        EXPECT_STREQ(field.get(c.get()), "original value");
        // Empty and null are different states: an empty string is stored and read back as one, and
        // null takes the field back to unset. Both calls count as successes.
        EXPECT_NE(field.set(c.get(), ""), 0);
        EXPECT_STREQ(field.get(c.get()), "");
        EXPECT_NE(field.set(c.get(), nullptr), 0);
        EXPECT_EQ(field.get(c.get()), nullptr);
        // A null record is the failing case: the setter answers 0 and the getter null, which is
        // also what the getter gives for an unset field.
        EXPECT_EQ(field.set(nullptr, "x"), 0);
        EXPECT_EQ(field.get(nullptr), nullptr);
    }
}

// Location, uninstaller, parent, children, dependents and compatible
// versions are kept apart from the rest of a record: clearing them before
// any is set works, setting one leaves the others unset, and no record
// sees another's.
TEST(Records, RarelySetFieldsStartUnsetAndStayPerRecord) {
    Component c(instdb_create_component("app"));
    // The second record is the control: it becomes a child of the first further down, and must
    // show none of the first one's fields.
    Component other(instdb_create_component("other"));
    EXPECT_NE(instdb_set_location(c.get(), nullptr), 0);
    EXPECT_NE(instdb_set_uninstaller(c.get(), nullptr), 0);
    EXPECT_NE(instdb_set_parent(c.get(), nullptr), 0);
    EXPECT_EQ(instdb_get_location(c.get()), nullptr);
    EXPECT_EQ(instdb_get_uninstaller(c.get()), nullptr);
    EXPECT_EQ(instdb_get_parent_reference(c.get()), nullptr);

    EXPECT_NE(instdb_set_location(c.get(), "/opt/app"), 0);
    EXPECT_STREQ(instdb_get_location(c.get()), "/opt/app");
    EXPECT_EQ(instdb_get_uninstaller(c.get()), nullptr);
    EXPECT_EQ(instdb_get_parent_reference(c.get()), nullptr);
    // The temporary Array lives until the end of the full expression, so count reads the array
    // before its owner lets go of it.
    EXPECT_EQ(count(Array(instdb_get_child_references(c.get())).get()), 0u);
    EXPECT_EQ(count(Array(instdb_get_dependent_references(c.get())).get()), 0u);
    EXPECT_TRUE(take_strings(instdb_get_compatible_versions(c.get())).empty());
    // Clearing a neighbour that was never set must not drop the location stored a few lines above.
    EXPECT_NE(instdb_set_uninstaller(c.get(), nullptr), 0);
    EXPECT_STREQ(instdb_get_location(c.get()), "/opt/app");

    EXPECT_NE(instdb_add_compatible_version(c.get(), "1.0"), 0);
    // The relation is recorded on c alone. The record passed as the child gains no child, location
    // or compatible version of its own.
    EXPECT_NE(instdb_add_child_component(c.get(), other.get()), 0);
    EXPECT_EQ(instdb_get_location(other.get()), nullptr);
    EXPECT_TRUE(take_strings(instdb_get_compatible_versions(other.get())).empty());
    EXPECT_EQ(count(Array(instdb_get_child_references(other.get())).get()), 0u);
    EXPECT_EQ(take_strings(instdb_get_compatible_versions(c.get())), std::vector<std::string>{"1.0"});
}

// The defaults other tests lean on: instance 0, type component, no parent, and lists that are
// empty.
TEST(Records, CreateTakesTheIdAndStartsEmpty) {
    Component c(instdb_create_component("app"));
    EXPECT_STREQ(instdb_get_id(c.get()), "app");
    EXPECT_EQ(instdb_get_instance(c.get()), 0);
    EXPECT_EQ(instdb_get_type(c.get()), INSTDB_TYPE_COMPONENT);
    EXPECT_EQ(instdb_get_parent_reference(c.get()), nullptr);
    EXPECT_EQ(count(Array(instdb_get_child_references(c.get())).get()), 0u);
    EXPECT_TRUE(take_strings(instdb_get_display_languages(c.get())).empty());
    EXPECT_TRUE(take_pairs(instdb_get_data_pairs(c.get())).empty());
}

TEST(Records, InstanceAndTypeKeepOnlyValidValues) {
    Component c(instdb_create_component("app"));
    // Zero and negative instances are stored as given, unlike types, where a value outside the
    // known ones leaves the field alone.
    for (int instance : {0, -3, 1, 42}) {
        instdb_set_instance(c.get(), instance);
        EXPECT_EQ(instdb_get_instance(c.get()), instance);
    }
    // The accepted types come first, so the refused ones at the end are tried on a record whose
    // type was just set by a successful call.
    const struct {
        int type;
        bool accepted;
    } kTypes[] = {{INSTDB_TYPE_PRODUCT, true},
                  {INSTDB_TYPE_FEATURE, true},
                  {INSTDB_TYPE_COMPONENT, true},
                  {3, false},
                  {-1, false}};
    // Starts away from the default type and from the first row's type, so that accepting the first
    // row is a visible change.
    instdb_set_type(c.get(), INSTDB_TYPE_FEATURE);
    for (const auto &t : kTypes) {
        // Read anew for each row, because a refused value must leave the type of the row before
        // it. Here 3 and -1 both have to leave INSTDB_TYPE_COMPONENT standing.
        int before = instdb_get_type(c.get());
        EXPECT_EQ(instdb_set_type(c.get(), t.type) != 0, t.accepted) << t.type;
        EXPECT_EQ(instdb_get_type(c.get()), t.accepted ? t.type : before) << t.type;
    }
}

TEST(Records, DisplayNamesArePerLanguage) {
    Component c(instdb_create_component("app"));
    EXPECT_NE(instdb_add_display_name(c.get(), "en", "Editor"), 0);
    EXPECT_NE(instdb_add_display_name(c.get(), "de", "Bearbeiter"), 0);
    // The second English name replaces the text but not the position, so en stays the first
    // language and also answers when no language is asked for.
    EXPECT_NE(instdb_add_display_name(c.get(), "en", "Text Editor"), 0);
    // A null name still adds the language: fr appears in the list, although asking for its name
    // gives null, the same answer as for it, which was never added. A null language is refused.
    EXPECT_NE(instdb_add_display_name(c.get(), "fr", nullptr), 0);
    EXPECT_EQ(instdb_add_display_name(c.get(), nullptr, "x"), 0);
    EXPECT_EQ(take_strings(instdb_get_display_languages(c.get())), (std::vector<std::string>{"en", "de", "fr"}));
    EXPECT_STREQ(instdb_get_display_name(c.get(), "en"), "Text Editor");
    EXPECT_STREQ(instdb_get_display_name(c.get(), "de"), "Bearbeiter");
    EXPECT_EQ(instdb_get_display_name(c.get(), "fr"), nullptr);
    EXPECT_EQ(instdb_get_display_name(c.get(), "it"), nullptr);
    // No language asked: the first one added.
    EXPECT_STREQ(instdb_get_display_name(c.get(), nullptr), "Text Editor");
}

TEST(Records, CompatibleVersionsKeepOrderWithoutRepeats) {
    Component c(instdb_create_component("app"));
    // The repeated 1.0 is reported as a success though it adds nothing: four calls leave three
    // versions, in the order 1.0, 1.1, 0.9.
    for (const char *v : {"1.0", "1.1", "1.0", "0.9"}) EXPECT_NE(instdb_add_compatible_version(c.get(), v), 0);
    EXPECT_EQ(instdb_add_compatible_version(c.get(), nullptr), 0);
    EXPECT_EQ(take_strings(instdb_get_compatible_versions(c.get())), (std::vector<std::string>{"1.0", "1.1", "0.9"}));
}

TEST(Records, DataPairsSetReplaceAndRemove) {
    Component c(instdb_create_component("app"));
    instdb_set_data(c.get(), "a", "1");
    instdb_set_data(c.get(), "b", "2");
    // Replaces the value in place, so a still comes before b. An empty value, as for c, is a pair
    // like the others; a null value removes the pair, and a null key is refused.
    instdb_set_data(c.get(), "a", "3");
    instdb_set_data(c.get(), "c", "");
    EXPECT_EQ(instdb_set_data(c.get(), nullptr, "x"), 0);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(take_pairs(instdb_get_data_pairs(c.get())), (Pairs{{"a", "3"}, {"b", "2"}, {"c", ""}}));
    instdb_set_data(c.get(), "b", nullptr);
    EXPECT_EQ(take_pairs(instdb_get_data_pairs(c.get())), (Pairs{{"a", "3"}, {"c", ""}}));
}

// Short keys and values are held in the record's pair itself, longer ones
// apart: every length either side of the limit comes back byte for byte,
// also once replaced by one of the other kind, and after a registry round
// trip.
using RecordsInARegistry = RegistryTest;

TEST_F(RecordsInARegistry, DataPairsOfEveryLengthComeBackWhole) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Lengths on both sides of 15 characters, plus the empty key and one far beyond the limit.
    for (size_t n : {0u, 1u, 14u, 15u, 16u, 17u, 31u, 300u}) {
        SCOPED_TRACE(n);
        const std::string id = "pairs-" + std::to_string(n);
        Component c = make(id.c_str());
        // The replacement has the opposite kind of length: 3 characters when n is above 15,
        // otherwise 40. The second key starts with w, so it differs from the run of k even for n =
        // 0, and being n + 1 long it crosses the limit one step earlier, at n = 15.
        const std::string key(n, 'k'), value(n, 'v'), other(n > 15 ? 3 : 40, 'o'), second = "w" + value;
        ASSERT_NE(instdb_set_data(c.get(), key.c_str(), value.c_str()), 0);
        EXPECT_EQ(take_pairs(instdb_get_data_pairs(c.get())), (Pairs{{key, value}}));
        ASSERT_NE(instdb_set_data(c.get(), key.c_str(), other.c_str()), 0);
        // Uses the first key's text as a value, so for n = 0 this also stores an empty value under
        // a nonempty key.
        ASSERT_NE(instdb_set_data(c.get(), second.c_str(), key.c_str()), 0);
        const Pairs want{{key, other}, {second, key}};
        EXPECT_EQ(take_pairs(instdb_get_data_pairs(c.get())), want);
        ASSERT_EQ(instdb_register(c.get()), 1);
        const instdb_component *found = lookup(id.c_str());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(take_pairs(instdb_get_data_pairs(found)), want);
    }
}

using Adder = int (*)(instdb_component *, const instdb_component *);
using Lister = instdb_component **(*)(const instdb_component *);

TEST(Records, RelationsKeepIdentitiesAsRecordsOfTheirOwn) {
    const struct {
        const char *name;
        Adder add;
        Lister list;
    } kRelations[] = {
        {"child", instdb_add_child_component, instdb_get_child_references},
        {"required", instdb_add_required_component, instdb_get_required_references},
        {"dependent", instdb_add_dependent_component, instdb_get_dependent_references},
    };
    // The three relations share one contract, so a change to how one of them merges or refuses
    // entries shows up under its name in the trace.
    for (const auto &rel : kRelations) {
        SCOPED_TRACE(rel.name);
        Component c(instdb_create_component("app"));
        {
            Component a = make("lib-a", 1, "2.0");
            instdb_set_location(a.get(), "/opt/a"); // not part of an identity
            EXPECT_NE(rel.add(c.get(), a.get()), 0);
        } // the caller's record is gone; the relation stays
        Component b = make("lib-b", 2);
        EXPECT_NE(rel.add(c.get(), b.get()), 0);
        // Same identity again: one entry, newer version.
        Component a2 = make("lib-a", 1, "2.1");
        // lib-a with instance 1 is already present, so its version goes from 2.0 to 2.1 while it
        // keeps its place ahead of lib-b.
        EXPECT_NE(rel.add(c.get(), a2.get()), 0);
        // Without an ID there is no identity to keep, so the adder refuses the record as it does a
        // null one, and the count below stays at 2.
        Component anonymous(instdb_create_component(nullptr));
        EXPECT_EQ(rel.add(c.get(), anonymous.get()), 0);
        EXPECT_EQ(rel.add(c.get(), nullptr), 0);

        Array refs(rel.list(c.get()));
        ASSERT_EQ(count(refs.get()), 2u);
        // This has to come before release(): afterwards the array belongs to take_identities and
        // refs no longer holds it.
        EXPECT_EQ(instdb_get_location(refs.get()[0]), nullptr);
        EXPECT_EQ(take_identities(refs.release()),
                  (std::vector<Ident>{{"lib-a", 1, "2.1"}, {"lib-b", 2, std::nullopt}}));
    }
}

TEST(Records, ParentIsAReferenceRecord) {
    Component c(instdb_create_component("plugin"));
    Component parent = make("suite", 3, "5.0");
    EXPECT_NE(instdb_set_parent(c.get(), parent.get()), 0);
    // Destroys the caller's record first, so the values read below can come just from what the
    // component kept.
    parent.reset();
    Component ref(instdb_get_parent_reference(c.get()));
    ASSERT_NE(ref, nullptr);
    EXPECT_STREQ(instdb_get_id(ref.get()), "suite");
    EXPECT_EQ(instdb_get_instance(ref.get()), 3);
    EXPECT_STREQ(instdb_get_version(ref.get()), "5.0");
    // Each call hands out a new record.
    Component again(instdb_get_parent_reference(c.get()));
    // The first reference is still alive here, so the addresses can be equal only if the same
    // record was handed out twice.
    EXPECT_NE(again.get(), ref.get());
    EXPECT_NE(instdb_set_parent(c.get(), nullptr), 0);
    EXPECT_EQ(instdb_get_parent_reference(c.get()), nullptr);
}

// Wide lists are searched through an index; these sizes cross the point
// where it starts and check that adding again, replacing and removing
// keep one entry per key, in the order first added.
TEST(Records, WideListsKeepOneEntryPerKeyInOrder) {
    // With n = 0 the loops do nothing and the list of relations holds just k0 with instance 7.
    for (int n : {0, 1, 7, 8, 9, 10, 17, 1000}) {
        SCOPED_TRACE(n);
        Component c(instdb_create_component("wide"));
        auto key = [](int i) { return "k" + std::to_string(i); };
        std::vector<std::string> keys;
        for (int i = 0; i < n; ++i) {
            keys.push_back(key(i));
            instdb_add_display_name(c.get(), key(i).c_str(), "first");
            instdb_add_compatible_version(c.get(), key(i).c_str());
            instdb_set_data(c.get(), key(i).c_str(), "first");
            // Instances run through 0, 1 and 2, so the relation key is exercised with more than
            // one instance. k0 gets instance 0, which keeps it apart from the k0 with instance 7
            // added later.
            Component r = make(key(i).c_str(), i % 3, "first");
            instdb_add_required_component(c.get(), r.get());
        }
        // Everything again, newest last: replaced in place, never repeated.
        for (int i = n - 1; i >= 0; --i) {
            // Going backwards makes a wrong move visible: if replacing put an entry at the end,
            // the order would come out reversed instead of matching keys.
            instdb_add_display_name(c.get(), key(i).c_str(), ("name " + key(i)).c_str());
            instdb_add_compatible_version(c.get(), key(i).c_str());
            instdb_set_data(c.get(), key(i).c_str(), ("value " + key(i)).c_str());
            Component r = make(key(i).c_str(), i % 3, ("version " + key(i)).c_str());
            instdb_add_required_component(c.get(), r.get());
        }
        // Same ID, another instance: another relation.
        Component other = make("k0", 7);
        instdb_add_required_component(c.get(), other.get());

        EXPECT_EQ(take_strings(instdb_get_display_languages(c.get())), keys);
        EXPECT_EQ(take_strings(instdb_get_compatible_versions(c.get())), keys);
        std::vector<Ident> refs;
        for (int i = 0; i < n; ++i) refs.push_back({key(i), i % 3, "version " + key(i)});
        refs.push_back({"k0", 7, std::nullopt});
        EXPECT_EQ(take_identities(instdb_get_required_references(c.get())), refs);
        for (int i = 0; i < n; ++i) ASSERT_EQ(str(instdb_get_display_name(c.get(), key(i).c_str())), "name " + key(i));
        EXPECT_EQ(instdb_get_display_name(c.get(), "missing"), nullptr);

        // Remove every even key, then add two of them back: at the end.
        for (int i = 0; i < n; i += 2) instdb_set_data(c.get(), key(i).c_str(), nullptr);
        std::vector<std::pair<std::string, std::string>> pairs;
        // The expected pairs after the removal are the odd keys in their first order. For n = 10
        // that is k1, k3, k5, k7, k9, followed by k0 and k2 once they are added back.
        for (int i = 1; i < n; i += 2) pairs.emplace_back(key(i), "value " + key(i));
        for (int i : {0, 2}) {
            // Small sizes may lack the key: n = 1 has no k2 to bring back, and n = 0 has neither.
            if (i >= n) continue;
            instdb_set_data(c.get(), key(i).c_str(), "back");
            pairs.emplace_back(key(i), "back");
        }
        // Sets the surviving keys again after the positions shifted. A search that still used the
        // old positions would miss them and add a second entry.
        for (int i = 1; i < n; i += 2) instdb_set_data(c.get(), key(i).c_str(), ("value " + key(i)).c_str());
        EXPECT_EQ(take_pairs(instdb_get_data_pairs(c.get())), pairs);
    }
}

// List getters give null for a null record, not an empty array as they do for a record with no
// entries. The free functions must accept null, since the test would crash otherwise.
TEST(Records, NullRecordsAreRefusedQuietly) {
    EXPECT_EQ(instdb_set_instance(nullptr, 1), 0);
    EXPECT_EQ(instdb_set_type(nullptr, 1), 0);
    EXPECT_EQ(instdb_add_display_name(nullptr, "en", "x"), 0);
    EXPECT_EQ(instdb_get_display_languages(nullptr), nullptr);
    EXPECT_EQ(instdb_get_data_pairs(nullptr), nullptr);
    EXPECT_EQ(instdb_get_child_references(nullptr), nullptr);
    EXPECT_EQ(instdb_get_parent_reference(nullptr), nullptr);
    EXPECT_EQ(instdb_query_set_id(nullptr, "x"), 0);
    instdb_free_component(nullptr);
    instdb_free_component_array(nullptr);
    instdb_query_free(nullptr);
}

} // namespace
} // namespace instdb_test
