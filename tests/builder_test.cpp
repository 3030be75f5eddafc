// SPDX-License-Identifier: Apache-2.0
// The component builder, driven through getComponent: what a record becomes
// in Java, what the builder releases, and what its trace says.
#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "component_objects.h"

#include <regex>

using harness::BridgeTest;
using harness::call_boolean;
using harness::call_int;
using harness::call_object;
using harness::call_void;
using harness::jstr;
using harness::string_of;

namespace {

using harness::REGISTRY_ERROR;
// The slash-separated form is what JNI class lookup takes; identity_only compares the same class
// by its dotted name, so the two spellings have to change together.
const char *const DESCRIPTION = "com/quarn/swinv/core/ComponentDescription";
// The lines the query reader writes for the lookup's query.
constexpr std::size_t QUERY_LINES = 9;

// Builds a record with just the three identity fields. A null version leaves record.version as the
// fake made it, which the registry then reports as null; assigning the null pointer itself would
// be undefined behaviour. id has no such check and must not be null.
fake::Record identity(const char *id, int instance, const char *version) {
    fake::Record record;
    record.id = id;
    record.instance = instance;
    if (version != nullptr) record.version = version;
    return record;
}

// A related record that holds far more than its identity.
fake::Record rich(const char *id, int instance, const char *version) {
    // Everything set from here on is bait. A relation is meant to carry its identity alone, so a
    // vendor, location or grandchild that turned up in Java, or a getter for one in the fake's
    // call list, would show that the builder read a related record too deeply.
    fake::Record record = identity(id, instance, version);
    record.unique_name = std::string(id) + "-unique";
    record.display_names = {{"en", std::string(id) + " name"}};
    record.type = INSTDB_TYPE_PRODUCT;
    record.location = "/elsewhere";
    record.vendor = "Other Vendor";
    record.compatible_versions = {"0.9"};
    record.data = {{"hidden", "yes"}};
    record.children = {identity("grandchild", 1, "0.1")};
    record.required = {identity("deeper", 1, "0.2")};
    return record;
}

using objects::Frame;
using objects::record_address;
using objects::strings;

// Fixture shared by the tests below. build() scripts the fake registry with one record and runs
// the real native method on it; the tests then compare the Java object, the fake's list of
// registry calls and the trace lines with what they expect.
class Builder : public BridgeTest {
protected:
    // The object getComponent builds for record.
    jobject build(const fake::Record &record) {
        // The match has to be in place before the native call, because getComponent finds its
        // record through the fake registry during that call.
        fake::script().match = record;
        jobject query = harness::new_object("com/quarn/swinv/core/RegistryQuery", "(Ljava/lang/String;)V", jstr("q"));
        // The native method is called as a plain C++ function, so an exception it raises stays
        // pending in env_ instead of being thrown here. Callers check for it before they make
        // further calls into Java.
        jobject built = Java_com_quarn_swinv_core_BrindleRegistry_getComponent(env_, cls_, query);
        // Deleting a local reference is one of the few JNI calls permitted with an exception
        // pending, which matters because some tests expect the build to fail. The built object's
        // reference is left to the caller.
        env_->DeleteLocalRef(query);
        return built;
    }

    // A record with ID registry builds into an object whose ID holds the
    // UTF-16 text java; a valid ID is handed over byte for byte.
    void expect_id_reaches_java(const std::string &registry, const std::u16string &java, bool valid) {
        Frame frame(16);
        fake::reset();
        // The ID travels as a C string, so registry must not contain a zero byte: the text would
        // end there. U+0000 is therefore tested in its two-byte form, C0 80, which has none.
        jobject built = build(identity(registry.c_str(), 1, "1"));
        EXPECT_NO_PENDING();
        ASSERT_NE(nullptr, built);
        auto id = static_cast<jstring>(call_object(built, "getID", "()Ljava/lang/String;"));
        ASSERT_NE(nullptr, id);
        // The comparison is made on raw UTF-16 units, so lone surrogates and an embedded U+0000
        // can be checked exactly. GetStringChars does not promise a terminator, which is why the
        // length is asked for separately, and the units are copied into held before they are
        // released.
        const jchar *units = env_->GetStringChars(id, nullptr);
        const std::u16string held(reinterpret_cast<const char16_t *>(units), env_->GetStringLength(id));
        env_->ReleaseStringChars(id, units);
        EXPECT_EQ(java, held) << "registry bytes: " << testing::PrintToString(registry);
        // Repaired strings cannot pass this check, as their bytes change. F0 9F 98 80, for
        // instance, is four bytes in the registry, but modified UTF-8 writes the same character as
        // two surrogates of three bytes each.
        if (valid) {
            EXPECT_EQ(registry, harness::text(id));
        }
        objects::expect_clean("ID " + testing::PrintToString(registry));
    }

    // The builder's own lines, after the query reader's.
    static std::vector<std::string> build_trace() {
        std::vector<std::string> lines = harness::trace();
        // This has to be EXPECT and not ASSERT, because a fatal assertion returns without a value
        // and will not compile in a function that returns one.
        EXPECT_GE(lines.size(), QUERY_LINES);
        // The minimum keeps the erase within the vector when the trace is too short: with 4 lines
        // it removes 4 and returns an empty list, so the test reports a failure instead of running
        // past the end.
        lines.erase(lines.begin(), lines.begin() + std::min(lines.size(), QUERY_LINES));
        return lines;
    }

    // True when object holds the identity and nothing else: it equals a
    // description made with that identity alone.
    bool identity_only(jobject object, const char *id, int instance, const char *version) {
        jobject expected = harness::new_object(DESCRIPTION, "(Ljava/lang/String;ILjava/lang/String;)V", jstr(id),
                                               static_cast<jint>(instance), jstr(version));
        // The class name is compared first, so an object of another class is turned down without
        // relying on how its equals method treats a ComponentDescription.
        const bool same = harness::class_name_of(object) == "com.quarn.swinv.core.ComponentDescription" &&
                          call_boolean(object, "equals", "(Ljava/lang/Object;)Z", expected) == JNI_TRUE;
        env_->DeleteLocalRef(expected);
        return same;
    }

    // Reads one entry from either container the description hands out: children come as a Java
    // array, required and dependent components as a Vector. The container must not be null, since
    // IsInstanceOf answers true for a null object and the Vector branch would then be taken. The
    // caller gets a new local reference.
    jobject element(jobject container, jint index) {
        if (env_->IsInstanceOf(container, harness::find_class("java/util/Vector")))
            return call_object(container, "elementAt", "(I)Ljava/lang/Object;", index);
        return env_->GetObjectArrayElement(static_cast<jobjectArray>(container), index);
    }
};

// Sets every kind of property on one record and follows it to three places: the getters of the
// Java object, the registry calls made for it, and selected trace lines. The expected numbers
// depend on the order in which the builder asks: the match is #1, its parent #2, and the related
// arrays come after that.
TEST_F(Builder, FullBuildSetsEveryPropertyAndRelationsCarryIdentityOnly) {
    Frame frame(200);
    fake::Record record = identity("org.quarn.editor", 4, "3.1");
    record.unique_name = "quarn-editor";
    // The language "de" has no name, yet it must still be listed, with null as its name. The
    // French name is split into two literals because a hex escape takes in as many hex digits as
    // follow it, and the "d" of "diteur" would become part of \x89.
    record.display_names = {{"en", "Editor"},
                            {"de", std::nullopt},
                            {"fr", "\xc3\x89"
                                   "diteur"}};
    record.parent = std::make_shared<fake::Record>(rich("org.quarn.suite", 1, "5.0"));
    // The second child has no version, which checks that null passes through the identity-only
    // build as well as through the full one.
    record.children = {rich("org.quarn.spell", 2, "1.1"), rich("org.quarn.syntax", 3, nullptr)};
    record.type = INSTDB_TYPE_FEATURE;
    record.location = "/opt/quarn/editor";
    record.uninstaller = "/opt/quarn/uninstall";
    record.vendor = "Quarn";
    record.required = {rich("org.quarn.runtime", 1, "8")};
    record.dependent = {rich("org.quarn.plugin", 5, "0.3"), identity("org.quarn.theme", 6, "0.4")};
    record.compatible_versions = {"3.0", "2.9"};
    // "stale" is set, then set again with a null value, which removes it.
    record.data = {{"path", "/opt"},
                   {"stale", "old"},
                   {"stale", std::nullopt},
                   {"color", "blue"},
                   {std::nullopt, "ends the pairs"},
                   {"after", "ignored"}};

    // The pending check comes before the getters, because most JNI functions may not be called
    // while an exception is pending. The null check after it is fatal, as the rest of the test
    // calls methods on built.
    jobject built = build(record);
    EXPECT_NO_PENDING();
    ASSERT_NE(nullptr, built);

    EXPECT_EQ("org.quarn.editor", string_of(built, "getID"));
    EXPECT_EQ(4, call_int(built, "getInstance", "()I"));
    EXPECT_EQ("3.1", string_of(built, "getVersion"));
    EXPECT_EQ("quarn-editor", string_of(built, "getUniqueName"));
    EXPECT_EQ((std::vector<std::string>{"en", "de", "fr"}),
              strings(call_object(built, "getDisplayLanguages", "()[Ljava/lang/String;")));
    const char *name_of = "(Ljava/lang/String;)Ljava/lang/String;";
    EXPECT_EQ("Editor", harness::text(call_object(built, "getDisplayName", name_of, jstr("en"))));
    EXPECT_EQ(std::nullopt, harness::text(call_object(built, "getDisplayName", name_of, jstr("de"))));
    EXPECT_EQ("\xc3\x89"
              "diteur",
              harness::text(call_object(built, "getDisplayName", name_of, jstr("fr"))));

    jobject parent = call_object(built, "getParent", "()Lcom/quarn/swinv/core/ComponentReference;");
    EXPECT_TRUE(identity_only(parent, "org.quarn.suite", 1, "5.0"));
    jobject children = call_object(built, "getChildren", "()[Lcom/quarn/swinv/core/ComponentReference;");
    // Fatal on purpose: reading element 1 of a shorter array would leave an exception pending and
    // confuse the checks that follow. The size checks on the two Vectors below serve the same end.
    ASSERT_EQ(2, env_->GetArrayLength(static_cast<jarray>(children)));
    EXPECT_TRUE(identity_only(element(children, 0), "org.quarn.spell", 2, "1.1"));
    EXPECT_TRUE(identity_only(element(children, 1), "org.quarn.syntax", 3, nullptr));

    jobject type = call_object(built, "getComponentType", "()Lcom/quarn/swinv/core/ComponentType;");
    EXPECT_EQ("feature", string_of(type, "getComponentType"));
    EXPECT_EQ("/opt/quarn/editor", string_of(built, "getLocation"));
    EXPECT_EQ("/opt/quarn/uninstall", string_of(built, "getUninstaller"));
    EXPECT_EQ("Quarn", string_of(built, "getVendor"));

    jobject required = call_object(built, "getRequiredComponents", "()Ljava/util/Vector;");
    ASSERT_EQ(1, call_int(required, "size", "()I"));
    EXPECT_TRUE(identity_only(element(required, 0), "org.quarn.runtime", 1, "8"));
    jobject dependent = call_object(built, "getDependentComponents", "()Ljava/util/Vector;");
    ASSERT_EQ(2, call_int(dependent, "size", "()I"));
    EXPECT_TRUE(identity_only(element(dependent, 0), "org.quarn.plugin", 5, "0.3"));
    EXPECT_TRUE(identity_only(element(dependent, 1), "org.quarn.theme", 6, "0.4"));

    EXPECT_EQ((std::vector<std::string>{"3.0", "2.9"}),
              strings(call_object(built, "getCompatibleVersions", "()[Ljava/lang/String;")));
    jobject data = call_object(built, "getData", "()Ljava/util/Hashtable;");
    // Six pairs go in and two remain. "path" and "color" stay, "stale" is set and then removed by
    // its null value, and the null key ends the list before "after" is reached.
    EXPECT_EQ(2, call_int(data, "size", "()I"));
    const char *get = "(Ljava/lang/Object;)Ljava/lang/Object;";
    EXPECT_EQ("/opt", harness::text(call_object(data, "get", get, jstr("path"))));
    EXPECT_EQ("blue", harness::text(call_object(data, "get", get, jstr("color"))));

    // Related records are read for their identity alone, and each relation
    // the builder is handed is freed as a whole.
    const std::regex record_call(R"((instdb_[a-z_]+)\(#(\d+))");
    // Picks out the calls whose first argument is a record number. A call such as
    // instdb_get_vendor(#2) would fail here, while those on #1 are skipped because the match is
    // read in full, and those on an array (A1) or a query (Q1) do not fit the pattern.
    for (const std::string &call : fake::calls()) {
        std::smatch found;
        if (!std::regex_search(call, found, record_call) || found[2] == "1") continue;
        EXPECT_TRUE(found[1] == "instdb_get_id" || found[1] == "instdb_get_instance" ||
                    found[1] == "instdb_get_version" || found[1] == "instdb_free_component")
            << call;
    }
    // The three arrays are the children, the required and the dependent components. Their records
    // go with them, so the parent, which is fetched as a single record, accounts for the one
    // instdb_free_component call.
    EXPECT_EQ(3u, fake::calls_starting("instdb_free_component_array(A").size());
    EXPECT_EQ(std::vector<std::string>{"instdb_free_component(#2)"}, fake::calls_starting("instdb_free_component("));
    // The match lives as long as its query: the query goes last.
    EXPECT_EQ("instdb_query_free(Q1)", fake::calls().back());

    std::vector<std::string> lines = build_trace();
    auto has = [&lines](const std::string &line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("create_jcomponent: setDisplayName: de -> null"));
    EXPECT_TRUE(has("create_jcomponent:setParent: recursing for my parent: " + record_address(2)));
    EXPECT_TRUE(has("create_jcomponent: app: stale = null"));
    EXPECT_FALSE(has("create_jcomponent: app: after = ignored"));
    // Relation lines show the new object's reference, at full width.
    const std::regex reference_line(
        R"(create_jcomponent: add(Required|Dependent)Component: adding (dependent )?component: 0x[0-9a-f]+)");
    // One required and two dependent components make three lines. The addresses differ from run to
    // run, so the lines are matched by pattern instead of by exact text.
    EXPECT_EQ(3, std::count_if(lines.begin(), lines.end(),
                               [&](const std::string &line) { return std::regex_match(line, reference_line); }));
}

// Pins the whole trace of a small build, in order, where the previous test looks for single lines.
// The record mixes present and missing values on purpose: a present string gives three
// _component_to_jstring lines, a null one gives two, without "converted to jstring". A missing
// parent still has its "recursing" line, with address 0x0, and the one child shows the nested
// identity build, which stops at "done creating jreference".
TEST_F(Builder, SmallBuildTraceLines) {
    fake::Record record = identity("lib.core", 1, nullptr);
    record.display_names = {{"en", std::nullopt}};
    record.children = {identity("lib.part", 2, "1.0")};
    record.type = INSTDB_TYPE_PRODUCT;
    record.location = "/opt/lib";
    record.data = {{"k", "v"}};
    jobject built = build(record);
    EXPECT_NO_PENDING();
    ASSERT_NE(nullptr, built);
    // #1 is the match; its child array made #2.
    const std::vector<std::string> expected = {
        "create_jcomponent:creating new jcomponent",
        "create_jcomponent:filling new jcomponent",
        "fill_jreference: setID",
        "_component_to_jstring: got string from component: lib.core",
        "_component_to_jstring: converted to jstring",
        "_component_to_jstring: done!",
        "fill_jreference: setInstance",
        "fill_jreference: setVersion",
        "_component_to_jstring: got string from component: null",
        "_component_to_jstring: done!",
        "create_jcomponent:setUniqueName",
        "_component_to_jstring: got string from component: null",
        "_component_to_jstring: done!",
        "create_jcomponent:setDisplayName(s)",
        "create_jcomponent: setDisplayName: en -> null",
        "create_jcomponent:setParent",
        "create_jcomponent:setParent: recursing for my parent: 0x0",
        "create_jcomponent:addChild(ren)",
        "create_jcomponent:creating new jcomponent",
        "create_jcomponent:filling new jcomponent",
        "fill_jreference: setID",
        "_component_to_jstring: got string from component: lib.part",
        "_component_to_jstring: converted to jstring",
        "_component_to_jstring: done!",
        "fill_jreference: setInstance",
        "fill_jreference: setVersion",
        "_component_to_jstring: got string from component: 1.0",
        "_component_to_jstring: converted to jstring",
        "_component_to_jstring: done!",
        "create_jcomponent:done creating jreference",
        "create_jcomponent: addChild: adding " + record_address(2),
        "create_jcomponent:setComponentType",
        "create_jcomponent:setComponentType: getting type",
        "create_jcomponent:setComponentType: type:product",
        "create_jcomponent: setComponentType, calling JNI",
        "create_jcomponent: setLocation",
        "_component_to_jstring: got string from component: /opt/lib",
        "_component_to_jstring: converted to jstring",
        "_component_to_jstring: done!",
        "create_jcomponent: setUninstaller",
        "_component_to_jstring: got string from component: null",
        "_component_to_jstring: done!",
        "create_jcomponent: setVendor",
        "_component_to_jstring: got string from component: null",
        "_component_to_jstring: done!",
        "create_jcomponent: setRequiredComponents",
        "create_jcomponent: addCompatibleVersions",
        "create_jcomponent: addAppSpecific",
        "create_jcomponent: app: k = v",
        "create_jcomponent: setData!",
        "create_jcomponent: done with setData",
        "create_jcomponent: appAppSpecific done",
    };
    // Word for word: the trace lines are a contract with whoever reads the log.
    EXPECT_EQ(expected, build_trace());
    // No parent: nothing to free for it.
    EXPECT_TRUE(fake::calls_starting("instdb_free_component(").empty());
}

// Tries the three known type numbers and one number beyond each end of that range. An unknown
// number must end the build with RegistryError and a null result, and not give an object without a
// type.
TEST_F(Builder, TypeNumbersMapToNamesAndOthersFailTheBuild) {
    struct Case {
        int number;
        const char *name; // null: the build fails
    } cases[] = {{0, "product"}, {1, "feature"}, {2, "component"}, {3, nullptr}, {-1, nullptr}};
    for (const Case &c : cases) {
        CASE_SCOPE("type " + std::to_string(c.number));
        fake::Record record = identity("typed", 1, "1");
        record.type = c.number;
        // The record has content on both sides of the type in the builder's order. The display
        // name and the child array are already in hand when the type is refused, so they must be
        // released; the location and everything after it must never be asked for.
        record.display_names = {{"en", "Typed"}};
        record.children = {identity("child", 1, "1")};
        record.location = "/opt/typed";
        record.required = {identity("required", 1, "1")};
        record.compatible_versions = {"0.9"};
        record.data = {{"k", "v"}};
        jobject built = build(record);
        if (c.name != nullptr) {
            EXPECT_NO_PENDING();
            ASSERT_NE(nullptr, built);
            jobject type = call_object(built, "getComponentType", "()Lcom/quarn/swinv/core/ComponentType;");
            EXPECT_EQ(c.name, string_of(type, "getComponentType"));
            // The references are dropped on each turn because the loop stays within one native
            // frame, where local references would otherwise pile up.
            env_->DeleteLocalRef(type);
            env_->DeleteLocalRef(built);
            continue;
        }
        EXPECT_PENDING(REGISTRY_ERROR, "createComponent: invalid component type");
        EXPECT_EQ(nullptr, built);
        // Nothing after the type is read; what came before is released
        // (the fake's accounts at tear-down), and the query last of all.
        for (const char *getter :
             {"instdb_get_location", "instdb_get_uninstaller", "instdb_get_vendor", "instdb_get_required_references",
              "instdb_get_dependent_references", "instdb_get_compatible_versions", "instdb_get_data_pairs"})
            EXPECT_TRUE(fake::calls_starting(getter).empty()) << getter;
        // The last two calls tell the whole ending: the type is the last thing read from the
        // match, and only the query's release follows it. A getter that crept in after the failure
        // would push instdb_get_type out of this pair.
        const std::vector<std::string> calls = fake::calls();
        EXPECT_EQ((std::vector<std::string>{"instdb_get_type(#1)", "instdb_query_free(Q1)"}),
                  std::vector<std::string>(calls.end() - 2, calls.end()));
        // A build that succeeds goes on to write a "type:" line with the name. Ending at "getting
        // type" shows that the refusal comes before any name is traced.
        EXPECT_EQ("create_jcomponent:setComponentType: getting type", harness::trace().back());
        EXPECT_TRUE(fake::problems().empty());
    }
}

// Compares two ways for a record to have nothing: null arrays, and arrays that are present but
// hold no usable entry. Both must give the same Java object, and they differ in what has to be
// freed.
TEST_F(Builder, NullArraysAndArraysEndingAtOnceSetNothing) {
    fake::Record nulls = identity("bare", 1, "1");
    nulls.null_languages = nulls.null_children = nulls.null_required = true;
    nulls.null_dependent = nulls.null_compatible = nulls.null_data = true;
    // Present arrays whose first entry ends them; what follows is never read.
    fake::Record empty = identity("bare", 1, "1");
    // Each list has a valid entry behind the null one. A builder that skipped null entries instead
    // of stopping at them would pick up "en", "1.0" or "k", and the equality check below would
    // fail.
    empty.display_names = {{std::nullopt, "x"}, {"en", "After"}};
    empty.compatible_versions = {std::nullopt, "1.0"};
    empty.data = {{std::nullopt, "x"}, {"k", "v"}};
    const fake::Record records[] = {nulls, empty};
    // The loop variable must remain a reference: the count of freed arrays is chosen further down
    // by comparing its address with that of the first element, and a copy would never match.
    for (const fake::Record &record : records) {
        fake::reset();
        jobject built = build(record);
        EXPECT_NO_PENDING();
        ASSERT_NE(nullptr, built);
        jobject expected =
            harness::new_object(DESCRIPTION, "(Ljava/lang/String;ILjava/lang/String;)V", jstr("bare"), 1, jstr("1"));
        // Neither record sets a type, so the built object carries the one the fake gives by
        // default. The expected object needs the same type, or the two would differ for a reason
        // this test is not about.
        call_void(
            expected, "setComponentType", "(Lcom/quarn/swinv/core/ComponentType;)V",
            harness::new_object("com/quarn/swinv/core/ComponentType", "(Ljava/lang/String;)V", jstr("component")));
        EXPECT_EQ(JNI_TRUE, call_boolean(built, "equals", "(Ljava/lang/Object;)Z", expected));
        // A null array is not freed; a present one is (tear-down accounts).
        const std::size_t arrays_freed = fake::calls_starting("instdb_free_component_array").size();
        // The three are the child, required and dependent arrays, which the second record has
        // although they are empty. The arrays of languages, versions and data pairs are not
        // counted, as they are released with free() and not through the registry library.
        EXPECT_EQ(&record == &records[0] ? 0u : 3u, arrays_freed);
        EXPECT_TRUE(fake::calls_starting("instdb_get_display_name").empty());
        EXPECT_TRUE(fake::problems().empty());
        env_->DeleteLocalRef(built);
        env_->DeleteLocalRef(expected);
    }
}

// Registry strings that are not modified UTF-8 reach Java repaired; valid
// ones pass unchanged.
TEST_F(Builder, RegistryStringsBecomeSoundJavaStrings) {
    struct Case {
        const char *registry;
        std::u16string java;
        bool valid = false; // modified UTF-8 already: Java holds it byte for byte
    } cases[] = {
        {"plain", u"plain", true},
        {"\xc3\x89"
         "t\xc3\xa9",
         u"\u00c9t\u00e9", true},
        {"\xe2\x82\xac", u"\u20ac", true},
        {"\xc0\x80", std::u16string(1, u'\0'), true},        // modified UTF-8's NUL
        {"\xed\xa0\xbd\xed\xb8\x80", u"\xd83d\xde00", true}, // a surrogate pair, as Java writes it
        {"\xed\xa0\xbd", u"\xd83d", true},                   // a lone surrogate
        {"\xf0\x9f\x98\x80", u"\xd83d\xde00"},               // standard UTF-8 for U+1F600
        {"a\xf4\x8f\xbf\xbfz", u"a\xdbff\xdfffz"},           // U+10FFFF
        {"\xff\xfe", u"\xfffd\xfffd"},
        {"a\x80z", u"a\xfffdz"},     // lone continuation byte
        {"caf\xe9", u"caf\xfffd"},   // Latin-1
        {"ab\xe2\x82", u"ab\xfffd"}, // cut short at the end
        {"\xe2\x82z", u"\xfffdz"},
        {"\xf0\x9f\x98z", u"\xfffdz"},
        {"\xc3(", u"\xfffd("},
        {"\xc1\x81", u"\xfffd\xfffd"},                     // overlong
        {"\xe0\x80\x80", u"\xfffd\xfffd\xfffd"},           // overlong
        {"\xf4\x90\x80\x80", u"\xfffd\xfffd\xfffd\xfffd"}, // beyond U+10FFFF
        {"\xf8\x88\x80\x80\x80", u"\xfffd\xfffd\xfffd\xfffd\xfffd"},
    };
    for (const Case &c : cases) {
        expect_id_reaches_java(c.registry, c.java, c.valid);
    }
}

// The check reads ASCII a word at a time: strings of every length up to two
// words and a bit, with a non-ASCII sequence starting at each offset, pass
// or are repaired just as the byte-wise rules say.
TEST_F(Builder, NonAsciiIsFoundAtEveryOffsetOfEveryLength) {
    // The sequences differ in size and in outcome: two that are already valid, two single bytes
    // that are replaced, and one four-byte character that is rewritten as a surrogate pair.
    struct Sequence {
        const char *name;
        std::string bytes;
        std::u16string java;
        bool valid;
    } sequences[] = {
        {"two-byte", "\xc3\xa9", u"\u00e9", true},
        {"three-byte", "\xe2\x82\xac", u"\u20ac", true},
        {"invalid byte", "\xff", u"\xfffd", false},
        {"lone continuation", "\x80", u"\xfffd", false},
        {"four-byte", "\xf0\x9f\x98\x80", u"\xd83d\xde00", false},
    };
    // With eight-byte words, 17 is two whole words and one byte over, so a sequence can fall
    // inside a word, across the border between two, or in the tail. Length 0 counts too: an empty
    // ID must arrive as an empty Java string, not as null.
    for (std::size_t length = 0; length <= 17; ++length) {
        std::string ascii;
        // Neighbouring letters differ, so a character that is dropped, doubled or moved shows up
        // in the comparison, which it would not in a run of one letter.
        for (std::size_t i = 0; i < length; ++i) ascii += static_cast<char>('a' + i % 26);
        expect_id_reaches_java(ascii, std::u16string(ascii.begin(), ascii.end()), true);
        for (const Sequence &sequence : sequences) {
            // The sequence's bytes replace the ASCII ones at offset, keeping
            // the length in bytes.
            for (std::size_t offset = 0; offset + sequence.bytes.size() <= length; ++offset) {
                // With length 5, offset 1 and the three-byte sequence, "abcde" becomes "a", the
                // three bytes and "e"; Java must then hold three units, "a", U+20AC and "e". When
                // the sequence ends the string, substr starts exactly at the length, which is
                // allowed and gives an empty rest.
                const std::string registry =
                    ascii.substr(0, offset) + sequence.bytes + ascii.substr(offset + sequence.bytes.size());
                const std::u16string java = std::u16string(ascii.begin(), ascii.begin() + offset) + sequence.java +
                                            std::u16string(ascii.begin() + offset + sequence.bytes.size(), ascii.end());
                SCOPED_TRACE(std::string(sequence.name) + " at " + std::to_string(offset) + " of " +
                             std::to_string(length));
                expect_id_reaches_java(registry, java, sequence.valid);
            }
        }
    }
}

// The stand-in ComponentDescription first on this process's class path
// refuses the text "throw" in any string setter, and a component whose ID is
// "refused" in any method that takes a component.
class IsolatedThrowingSetters : public Builder {};

// Makes one setter at a time throw and checks that the builder stops there: the setter's own
// exception stays pending, null is returned, and the last registry call before the query's release
// is the one named in the row. Language, version and data arrays are released with free(), which
// the fake does not list, so those rows end with a getter. Rows about related records end with the
// release of the parent or of the whole array, even when an earlier element had already been
// added.
TEST_F(IsolatedThrowingSetters, BuildEndsWithTheSettersExceptionAndFreesWhatItHolds) {
    // place is a plain function pointer, so the lambdas may not capture anything; each receives
    // the record to spoil as its argument.
    struct Case {
        const char *refusing;
        void (*place)(fake::Record &);
        // The registry's last call before the query is freed.
        const char *last_call;
    } cases[] = {
        {"setID", [](fake::Record &r) { r.id = "throw"; }, "instdb_get_id(#1)"},
        {"setUniqueName", [](fake::Record &r) { r.unique_name = "throw"; }, "instdb_get_unique_name(#1)"},
        {"setDisplayName", [](fake::Record &r) { r.display_names[1].second = "throw"; },
         "instdb_get_display_name(#1, \"de\")"},
        // The parent's own identity build fails; its record is freed first.
        {"setVersion", [](fake::Record &r) { r.parent->version = "throw"; }, "instdb_free_component(#2)"},
        {"setParent", [](fake::Record &r) { r.parent->id = "refused"; }, "instdb_free_component(#2)"},
        {"setVersion", [](fake::Record &r) { r.children[1].version = "throw"; }, "instdb_free_component_array(A1)"},
        {"addChild", [](fake::Record &r) { r.children[0].id = "refused"; }, "instdb_free_component_array(A1)"},
        {"setLocation", [](fake::Record &r) { r.location = "throw"; }, "instdb_get_location(#1)"},
        {"setVendor", [](fake::Record &r) { r.vendor = "throw"; }, "instdb_get_vendor(#1)"},
        {"addRequiredComponent", [](fake::Record &r) { r.required[0].id = "refused"; },
         "instdb_free_component_array(A2)"},
        {"addDependentComponent", [](fake::Record &r) { r.dependent[1].id = "refused"; },
         "instdb_free_component_array(A3)"},
        {"addCompatibleVersion", [](fake::Record &r) { r.compatible_versions[0] = "throw"; },
         "instdb_get_compatible_versions(#1)"},
        {"setData", [](fake::Record &r) { r.data[1].second = "throw"; }, "instdb_get_data_pairs(#1)"},
    };
    for (const Case &c : cases) {
        CASE_SCOPE(c.refusing);
        // The record is made anew for every case, so one row's change cannot reach the next. It
        // must keep a parent and at least two display names, children, dependents and data pairs,
        // because the rows above index into them without checking.
        fake::Record record = identity("org.quarn.editor", 1, "1.0");
        record.display_names = {{"en", "Editor"}, {"de", "Bearbeiter"}};
        record.parent = std::make_shared<fake::Record>(identity("org.quarn.suite", 1, "5.0"));
        record.children = {identity("child.a", 1, "1"), identity("child.b", 2, "2")};
        record.location = "/opt/editor";
        record.vendor = "Quarn";
        record.required = {identity("required", 1, "1")};
        record.dependent = {identity("dependent.a", 1, "1"), identity("dependent.b", 1, "1")};
        record.compatible_versions = {"0.9", "0.8"};
        record.data = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
        c.place(record);

        jobject built = build(record);
        EXPECT_EQ(nullptr, built);
        // The message carries the name of the setter that refused, which proves that the build
        // ended at the intended step and that a later failure did not replace the first exception.
        EXPECT_PENDING("java.lang.IllegalStateException", std::string(c.refusing) + " refuses");
        const std::vector<std::string> calls = fake::calls();
        ASSERT_GE(calls.size(), 2u);
        // The array numbers follow the order of the build: A1 is the children, A2 the required and
        // A3 the dependent components. A change in that order would alter these expectations too.
        EXPECT_EQ(c.last_call, calls[calls.size() - 2]);
        EXPECT_EQ("instdb_query_free(Q1)", calls.back());
        objects::expect_clean(c.refusing);
    }
    fake::reset();
}

} // namespace
