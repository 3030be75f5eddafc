// SPDX-License-Identifier: Apache-2.0
// Reading Java component objects into registry records: identity, the
// fourteen rows of a description, the attribute readers, related components,
// and how each kind of failure ends the reading. registerComponent drives the
// reader; record #1 is the one it fills, members follow from #2.
#include <algorithm>

#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "component_objects.h"
#include "progress_support.h"

using harness::BridgeTest;
using namespace objects;

namespace {

using Lines = std::vector<std::string>;

// Fixture for tests that call the native function directly from C++, with env_ and cls_ coming
// from BridgeTest. A test builds Java objects, calls read once per reading, then compares three
// accounts of it: the getters a recording double saw (calls_of), the trace log (harness::trace)
// and the calls and records the fake registry kept. Those accounts cover whatever has happened so
// far, so a test that reads several objects needs them to start over between readings, or record
// #1 is no longer the one under test.
class Reader : public BridgeTest {
protected:
    // Answers JNI_TRUE when the component was read and registered. On JNI_FALSE a Java exception
    // is left pending, so the caller has to check it with EXPECT_PENDING before making further JNI
    // calls; JNI allows few functions while one is pending.
    jboolean read(jobject component) {
        return Java_com_quarn_swinv_core_BrindleRegistry_registerComponent(env_, cls_, component);
    }

    // Records are numbered from 1 in the fake's calls but indexed from 0 here, so at(0) is #1 and
    // at(1) is #2. Calling this before a reading has created a record throws std::out_of_range. It
    // also works after a failed reading, when the bridge has already freed the record, because the
    // fake keeps what it created.
    static fake::Record read_record() { return fake::created().at(0); }
};

// Goes through shown so that a null string can be expected too; NullStringsReachTheirSettersAsNull
// counts the lines this gives for nullptr.
std::string trace_string(const char *text) { return std::string("_jstring_to_component: string:") + shown(text); }

Lines string_row(const char *text) {
    // The three lines of a string that was fetched, copied and stored. A getter that throws leaves
    // just the first of them, and a failed copy or a refusing setter ends in an "error copying
    // string" line in place of "done!", so this row fits successful strings alone.
    return {"_jstring_to_component: called jmethod", trace_string(text), "_jstring_to_component: done!"};
}

// The line right after the first occurrence of line, or "(none)".
std::string line_after(const Lines &lines, const std::string &line) {
    // Looks at the first occurrence, which matters for lines that repeat: "jdependencies:getting
    // size" is traced once for required and once for dependent components, and this finds the
    // required one unless that vector was null.
    auto found = std::find(lines.begin(), lines.end(), line);
    // The second test must come after the first, since found + 1 is not allowed on the end
    // iterator. A line that is absent and a line that is last both answer "(none)"; the null row
    // for getData expects it in the second sense, the trace stopping at "appdata:getData".
    if (found == lines.end() || found + 1 == lines.end()) return "(none)";
    return *(found + 1);
}

jobject data_of(jobject description) {
    // Callers put entries into the returned table and expect the reader to meet them, so getData
    // has to hand out the description's own table and not a copy.
    jobject table = harness::call_object(description, "getData", "()Ljava/util/Hashtable;");
    settle("getData");
    return table;
}

jobject integer(int value) {
    // Hashtable takes objects, not primitives, so the number is boxed. What the callers need is
    // simply a key or value that is not a String.
    jobject boxed = harness::call_static_object("java/lang/Integer", "valueOf", "(I)Ljava/lang/Integer;", value);
    settle("Integer.valueOf");
    return boxed;
}

bool contains(const Lines &lines, const std::string &line) {
    // Tells whether the line occurs somewhere; neither its position nor its number of occurrences
    // is checked. Use count or line_after where those matter.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A reference carries ID, instance and version and nothing else, so the reader has to stop after
// those three. The rows vary a null ID, a null version and a negative instance, which must pass
// through unchanged: -7 has to arrive at instdb_set_instance as -7.
TEST_F(Reader, PlainReferenceIsReadForItsIdentityOnly) {
    struct Case {
        const char *id;
        int instance;
        const char *version;
    } cases[] = {{"org.quarn.lib", 3, "1.2"}, {nullptr, 0, nullptr}, {"org.quarn.old", -7, ""}};
    for (const Case &c : cases) {
        const std::string row = std::string("id ") + shown(c.id);
        CASE_SCOPE(row);
        // The recording double notes each getter called on it, which is what calls_of reads back
        // further down. A plain REFERENCE would give the same record but no such account.
        jobject reference = make(RECORDING_REFERENCE, c.id, c.instance, c.version);

        EXPECT_EQ(JNI_TRUE, read(reference));
        EXPECT_NO_PENDING();
        // Only the identity getters exist on a reference; the double proves
        // each ran once, in row order.
        EXPECT_EQ((Lines{"getID", "getInstance", "getVersion"}), calls_of(reference));
        // Built up in the order the reader works: one line for the ID row plus its three string
        // lines, one each for instance and version, three more for the version string, and the
        // closing line. That is 1 + 3 + 1 + 1 + 3 + 1 = 10 lines, the same ten that
        // identity_reading gives.
        Lines expected{"fillcomponent: getID"};
        for (const std::string &line : string_row(c.id)) expected.push_back(line);
        expected.push_back("fillcomponent: getInstance");
        expected.push_back("fillcomponent: getVersion");
        for (const std::string &line : string_row(c.version)) expected.push_back(line);
        expected.push_back("fillcomponent:creating reference, so ending early");
        // Word for word: the trace lines are a contract with whoever reads the log.
        EXPECT_EQ(expected, harness::trace());

        // Mirrors the way the fake writes text arguments: null stands bare and text stands in
        // quotes. Without the quotes, a null ID and an ID spelled "null" would look alike. For the
        // first row the expected call is instdb_set_id(#1, "org.quarn.lib").
        auto quoted = [](const char *s) { return s == nullptr ? std::string("null") : "\"" + std::string(s) + "\""; };
        EXPECT_EQ((Lines{"instdb_set_id(#1, " + quoted(c.id) + ")",
                         "instdb_set_instance(#1, " + std::to_string(c.instance) + ")",
                         "instdb_set_version(#1, " + quoted(c.version) + ")"}),
                  fake::calls_starting("instdb_set"));
        // The prefix covers display names, versions, children and both kinds of dependency at
        // once, so nothing beyond the three setters above was handed over.
        EXPECT_TRUE(fake::calls_starting("instdb_add").empty());
        expect_clean(row);
    }
}

// One description goes through the reader, and the same reading is checked from three sides: the
// trace, the getters called and the record registered. Adding, dropping or moving a row in the
// reader changes the first two, so both lists have to follow it.
TEST_F(Reader, DescriptionIsReadRowByRowInTableOrder) {
    jobject description = make(RECORDING_DESCRIPTION, "org.quarn.editor", 2, "3.1");
    describe_editor(description, "feature");

    EXPECT_EQ(JNI_TRUE, read(description));
    EXPECT_NO_PENDING();

    // The trace prints the record's address, which exists only once the bridge has asked for the
    // record, so it is looked up after the reading. The expected display name line is built from
    // it.
    const std::string record = record_address(1);
    Lines expected{"fillcomponent: getID"};
    // Captures expected by reference, so lines land in it in the order of the calls below. That
    // order is the expected order of the reading; a string row has to follow directly after the
    // line that names its getter.
    auto append = [&expected](const Lines &lines) { expected.insert(expected.end(), lines.begin(), lines.end()); };
    append(string_row("org.quarn.editor"));
    append({"fillcomponent: getInstance", "fillcomponent: getVersion"});
    append(string_row("3.1"));
    append({"fillcomponent: getUniqueName"});
    append(string_row("quarn-editor"));
    append({"fillcomponent: getDisplayName", "jdisplaynames :getDisplayLanguages",
            "fillcomponent:getDisplayName(ForLanguage)",
            "jdisplaynames: component: " + record + " language: en name Editor", "jdisplaynames: done!",
            "fillcomponent: getParent", "fillcomponent:getParent", "fillcomponent: getchildren",
            "fillcomponent:getChildren", "fillcomponent: getComponentType", "fillcomponent:getComponentType: for mid",
            "fillcomponent:getComponentType: type valid", "fillcomponent:getComponentType: got class",
            "fillcomponent:getComponentType: type: feature", "fillcomponent:getComponentType: done",
            "fillcomponent: getLocation"});
    append(string_row("/opt/quarn/editor"));
    append({"fillcomponent: getUninstaller"});
    append(string_row("/opt/quarn/editor/uninstall"));
    append({"fillcomponent: getVendor"});
    append(string_row("Quarn"));
    append({"fillcomponent: getRequired/getDependents",
            "jdependencies:getRequiredComponents",
            "jdependencies: getReqdComponents: got required",
            "jdependencies:getting size",
            "jdependencies: size: 0",
            "jdependencies: getDependentomponents",
            "jdependencies:getDependentComponents: got id",
            "jdependencies:getting size",
            "jdependencies:got size: 0",
            "fillcomponent: getBackwardCompat",
            "fillcomponent:getCompatibleVersions",
            "fillcomponent:getCompatibleVersions: # versions: 2",
            "fillcomponent:getCompatibleVersions: adding version: 3.0",
            "fillcomponent:getCompatibleVersions: adding version: 2.9",
            "fillcomponent: getAppSpecific",
            "appdata:getData",
            "appdata:keys",
            "appdata:hasMoreElements for first time",
            "appdata: just called hasMoreElements",
            "appdata:nextElement",
            "appdata:get",
            "appdata:get: done",
            "appdata:get2",
            "appdata:get2: done",
            "Setting appdata: channel = stable",
            "appdata:done"});
    // Word for word: the trace lines are a contract with whoever reads the log.
    EXPECT_EQ(expected, harness::trace());

    // Fourteen rows give sixteen getter calls. The display name row asks for the languages and
    // then for the name in each, here just "en", and the row for required and dependent components
    // asks for two vectors: 14 + 1 + 1 = 16.
    EXPECT_EQ((Lines{"getID", "getInstance", "getVersion", "getUniqueName", "getDisplayLanguages", "getDisplayName(en)",
                     "getParent", "getChildren", "getComponentType", "getLocation", "getUninstaller", "getVendor",
                     "getRequiredComponents", "getDependentComponents", "getCompatibleVersions", "getData"}),
              calls_of(description));

    // Asserted before index 0 is used: if nothing was registered, the test ends here instead of
    // reading past the end of an empty vector.
    ASSERT_EQ(1u, fake::registered().size());
    const fake::Record r = fake::registered()[0];
    // Optional texts are compared through value_or("-"), so a value that was never set shows up as
    // "-" in the failure message, and the test goes on to the remaining fields instead of failing
    // on an empty optional.
    EXPECT_EQ("org.quarn.editor", r.id.value_or("-"));
    EXPECT_EQ(2, r.instance);
    EXPECT_EQ("3.1", r.version.value_or("-"));
    EXPECT_EQ("quarn-editor", r.unique_name.value_or("-"));
    EXPECT_EQ((std::vector<fake::TextPair>{{"en", "Editor"}}), r.display_names);
    EXPECT_TRUE(r.type_set);
    EXPECT_EQ(INSTDB_TYPE_FEATURE, r.type);
    EXPECT_EQ("/opt/quarn/editor", r.location.value_or("-"));
    EXPECT_EQ("/opt/quarn/editor/uninstall", r.uninstaller.value_or("-"));
    EXPECT_EQ("Quarn", r.vendor.value_or("-"));
    // The order counts as well as the content: 3.0 comes before 2.9, as in the two "adding
    // version" lines of the trace.
    EXPECT_EQ((std::vector<fake::Text>{"3.0", "2.9"}), r.compatible_versions);
    EXPECT_EQ((std::vector<fake::TextPair>{{"channel", "stable"}}), r.data);
    EXPECT_FALSE(r.parent);
    EXPECT_TRUE(r.children.empty() && r.required.empty() && r.dependent.empty());
    EXPECT_EQ(1u, fake::created().size()); // no member record without relations
}

// A null string is a legitimate value: the reader still calls the setter and passes null on,
// instead of skipping the row. This is the counterpart to
// StringThatCannotBeStoredRaisesCouldNotCopyString, where a value that exists but cannot be copied
// must not turn into null.
TEST_F(Reader, NullStringsReachTheirSettersAsNull) {
    jobject description = make(DESCRIPTION, nullptr, 0, nullptr);
    set_display_name(description, "en", nullptr);
    EXPECT_EQ(JNI_TRUE, read(description));
    EXPECT_NO_PENDING();
    for (const char *setter : {"instdb_set_id", "instdb_set_version", "instdb_set_unique_name", "instdb_set_location",
                               "instdb_set_uninstaller", "instdb_set_vendor"}) {
        // The opening bracket is part of the prefix so that another operation whose name merely
        // begins like this setter is not counted. Comparing with a one-element list also proves
        // that the setter ran exactly once.
        EXPECT_EQ(Lines{std::string(setter) + "(#1, null)"}, fake::calls_starting(std::string(setter) + "("));
    }
    const Lines trace = harness::trace();
    // Six string rows, one for each setter in the loop above. The null display name does not make
    // it seven, because its line has a wording of its own, checked next.
    EXPECT_EQ(6, std::count(trace.begin(), trace.end(), trace_string(nullptr)));
    EXPECT_TRUE(contains(trace, "jdisplaynames: component: " + record_address(1) + " language: en name null"));
    EXPECT_EQ(Lines{"instdb_add_display_name(#1, \"en\", null)"}, fake::calls_starting("instdb_add_display_name"));
    EXPECT_TRUE(fake::calls_starting("instdb_set_type").empty()); // no ComponentType: no type
    EXPECT_FALSE(read_record().type_set);
}

// An empty collection and a null one lead to the same record but to different traces, and the
// sequences pin down where they part. With an empty vector of required components the size is
// still traced as 0; with a null one the reader goes from "got required" straight on to the
// dependent components.
TEST_F(Reader, EmptyAndNullCollectionsAddNothing) {
    struct Case {
        const char *name;
        // Getters that the double answers with null, each switched on through the nullFrom option
        // in the loop below. The first row has none, so its collections stay as a new description
        // has them.
        std::vector<const char *> nulled;
        // Each line and the one that must come right after it.
        std::vector<std::pair<std::string, std::string>> sequence;
    } cases[] = {
        {"empty",
         {},
         {{"jdisplaynames :getDisplayLanguages", "jdisplaynames: done!"},
          {"fillcomponent:getChildren", "fillcomponent: getComponentType"},
          {"jdependencies:getting size", "jdependencies: size: 0"},
          {"jdependencies: size: 0", "jdependencies: getDependentomponents"},
          {"jdependencies:got size: 0", "fillcomponent: getBackwardCompat"},
          {"fillcomponent:getCompatibleVersions: # versions: 0", "fillcomponent: getAppSpecific"},
          {"appdata:hasMoreElements for first time", "appdata:done"}}},
        {"null",
         {"getDisplayLanguages", "getParent", "getChildren", "getComponentType", "getRequiredComponents",
          "getDependentComponents", "getCompatibleVersions", "getData"},
         {{"jdisplaynames :getDisplayLanguages", "jdisplaynames: done!"},
          {"fillcomponent:getParent", "fillcomponent: getchildren"},
          {"fillcomponent:getChildren", "fillcomponent: getComponentType"},
          {"fillcomponent:getComponentType: for mid", "fillcomponent: getLocation"},
          {"jdependencies: getReqdComponents: got required", "jdependencies: getDependentomponents"},
          {"jdependencies:getDependentComponents: got id", "fillcomponent: getBackwardCompat"},
          {"fillcomponent:getCompatibleVersions", "fillcomponent: getAppSpecific"},
          {"appdata:getData", "(none)"}}},
    };
    for (const Case &c : cases) {
        CASE_SCOPE(c.name);
        jobject description = make(RECORDING_DESCRIPTION, "org.quarn.empty", 1, "1");
        for (const char *getter : c.nulled) {
            option(description, "nullFrom", getter);
        }
        EXPECT_EQ(JNI_TRUE, read(description));
        EXPECT_NO_PENDING();
        const Lines trace = harness::trace();
        // Compares neighbours instead of the whole trace, so a row names just the lines where the
        // two cases differ. An extra line slipped in between a pair makes the pair fail.
        for (const auto &[line, next] : c.sequence) EXPECT_EQ(next, line_after(trace, line)) << line;
        EXPECT_TRUE(fake::calls_starting("instdb_add").empty());
        EXPECT_TRUE(fake::calls_starting("instdb_set_type").empty());
        EXPECT_TRUE(fake::calls_starting("instdb_set_parent").empty());
        EXPECT_TRUE(fake::calls_starting("instdb_set_data").empty());
        // One record means that the null parent, children and dependencies did not lead to a
        // member record being created and then thrown away.
        EXPECT_EQ(1u, fake::created().size());
        expect_clean(c.name);
    }
}

// A getter that throws ends the reading at once: nothing after it is called
// or set, and the exception reaches the caller.
TEST_F(Reader, GetterThatThrowsEndsTheReading) {
    // The rows pick getters along the whole reading, so the setters list grows from row to row:
    // none when getID throws, one for getInstance, two for getVersion, up to seven when getData
    // throws at the end. String getters end on "called jmethod", traced after the call and before
    // the exception is acted on.
    struct Case {
        const char *getter;
        const char *last_line;
        Lines setters; // every instdb_set_ call made
    } cases[] = {
        {"getID", "_jstring_to_component: called jmethod", {}},
        {"getInstance", "fillcomponent: getInstance", {"instdb_set_id(#1, \"org.quarn.x\")"}},
        {"getVersion",
         "_jstring_to_component: called jmethod",
         {"instdb_set_id(#1, \"org.quarn.x\")", "instdb_set_instance(#1, 4)"}},
        {"getParent",
         "fillcomponent:getParent",
         {"instdb_set_id(#1, \"org.quarn.x\")", "instdb_set_instance(#1, 4)", "instdb_set_version(#1, \"9\")",
          "instdb_set_unique_name(#1, null)"}},
        {"getVendor",
         "_jstring_to_component: called jmethod",
         {"instdb_set_id(#1, \"org.quarn.x\")", "instdb_set_instance(#1, 4)", "instdb_set_version(#1, \"9\")",
          "instdb_set_unique_name(#1, null)", "instdb_set_location(#1, null)", "instdb_set_uninstaller(#1, null)"}},
        {"getData",
         "appdata:getData",
         {"instdb_set_id(#1, \"org.quarn.x\")", "instdb_set_instance(#1, 4)", "instdb_set_version(#1, \"9\")",
          "instdb_set_unique_name(#1, null)", "instdb_set_location(#1, null)", "instdb_set_uninstaller(#1, null)",
          "instdb_set_vendor(#1, null)"}},
    };
    for (const Case &c : cases) {
        CASE_SCOPE(c.getter);
        jobject description = make(RECORDING_DESCRIPTION, "org.quarn.x", 4, "9");
        // failIn makes the double throw from the named getter, with the message "<getter> fails".
        // That is the text expected below, so the getter's own exception has to come through and
        // not one the bridge raises in its place.
        option(description, "failIn", c.getter);
        EXPECT_EQ(JNI_FALSE, read(description));
        EXPECT_PENDING(ILLEGAL_STATE, std::string(c.getter) + " fails");
        const Lines calls = calls_of(description);
        // The throwing getter must be the last call recorded. A later one would mean that the
        // reader went on calling Java with an exception pending, which JNI does not permit. The
        // empty check keeps back() from being used on an empty list.
        EXPECT_EQ(c.getter, calls.empty() ? "(none)" : calls.back());
        EXPECT_EQ(c.last_line, harness::trace().back());
        EXPECT_EQ(c.setters, fake::calls_starting("instdb_set_"));
        // The prefix is short so that it catches any registering operation. A half-read record
        // must not get that far.
        EXPECT_TRUE(fake::calls_starting("instdb_register").empty());
        expect_clean(c.getter);
    }
}

// A setter that refuses, or a copy that cannot be made, raises "Could not
// copy string"; the value never reaches the setter as null.
TEST_F(Reader, StringThatCannotBeStoredRaisesCouldNotCopyString) {
    // Shows how the two failures differ: a refusing setter is called with the value and stands
    // last in setters, while a failed copy never gets to its setter. Copies count the texts that
    // were duplicated, nulls not among them: for the refused vendor ID, version, unique name and
    // vendor make 4, location and uninstaller being null; for the unique name ID and version make
    // 2.
    struct Case {
        const char *name;
        const char *refusing_setter; // or null
        const char *uncopyable_text; // or null
        Lines getters;               // every getter called
        Lines setters;               // every instdb_set_ call made
        std::size_t copies;          // strings copied for those setters, each freed
    } cases[] = {
        {"refused ID", "instdb_set_id", nullptr, {"getID"}, {"instdb_set_id(#1, \"org.quarn.x\")"}, 1},
        {"refused vendor",
         "instdb_set_vendor",
         nullptr,
         {"getID", "getInstance", "getVersion", "getUniqueName", "getDisplayLanguages", "getParent", "getChildren",
          "getComponentType", "getLocation", "getUninstaller", "getVendor"},
         {"instdb_set_id(#1, \"org.quarn.x\")", "instdb_set_instance(#1, 4)", "instdb_set_version(#1, \"9\")",
          "instdb_set_unique_name(#1, \"quarn-x\")", "instdb_set_location(#1, null)",
          "instdb_set_uninstaller(#1, null)", "instdb_set_vendor(#1, \"Quarn\")"},
         4},
        {"uncopyable unique name",
         nullptr,
         "quarn-x",
         {"getID", "getInstance", "getVersion", "getUniqueName"},
         {"instdb_set_id(#1, \"org.quarn.x\")", "instdb_set_instance(#1, 4)", "instdb_set_version(#1, \"9\")"},
         2},
    };
    for (const Case &c : cases) {
        CASE_SCOPE(c.name);
        // Has to be in place before read, and must not outlast its row: with instdb_set_id still
        // refusing in the second row, the reading would end at getID instead of getVendor.
        if (c.refusing_setter != nullptr) fake::script().refusing_setters.insert(c.refusing_setter);
        if (c.uncopyable_text != nullptr) fake::fail_strdup_of(std::string(c.uncopyable_text));
        jobject description = make(RECORDING_DESCRIPTION, "org.quarn.x", 4, "9");
        set(description, "setUniqueName", "quarn-x");
        set(description, "setVendor", "Quarn");

        EXPECT_EQ(JNI_FALSE, read(description));
        EXPECT_PENDING(REGISTRY_ERROR, "Could not copy string");
        // Both kinds of failure end on the same trace line and the same message; the log does not
        // tell whether the copy or the setter was at fault.
        EXPECT_EQ("_jstring_to_component: error copying string to component", harness::trace().back());
        EXPECT_EQ(c.getters, calls_of(description));
        EXPECT_EQ(c.setters, fake::calls_starting("instdb_set_"));
        EXPECT_EQ(c.copies, fake::bridge_copies());
        expect_clean(c.name);
    }
}

// Names are handed over one language at a time, so "en" is already in the record when "de" fails.
// It is not taken back; the failure is reported through the exception, and the record is not
// registered. "fr" proves that the loop over the languages ends with the failing one.
TEST_F(Reader, DisplayNameFailingForTheSecondLanguageStopsBeforeTheThird) {
    jobject description = make(RECORDING_DESCRIPTION, "org.quarn.x", 1, "1");
    set_display_name(description, "en", "Editor");
    set_display_name(description, "de", "Bearbeiter");
    set_display_name(description, "fr", "Editeur");
    option(description, "failForLanguage", "de");

    EXPECT_EQ(JNI_FALSE, read(description));
    EXPECT_PENDING(ILLEGAL_STATE, "getDisplayName fails for de");
    EXPECT_EQ(Lines{"instdb_add_display_name(#1, \"en\", \"Editor\")"},
              fake::calls_starting("instdb_add_display_name"));
    const Lines calls = calls_of(description);
    EXPECT_EQ("getDisplayName(de)", calls.back());
    EXPECT_FALSE(contains(calls, "getDisplayName(fr)"));
    // This line is traced before the name is fetched, so it is the last one left by a
    // getDisplayName that throws. The line with language and name never follows for "de".
    EXPECT_EQ("fillcomponent:getDisplayName(ForLanguage)", harness::trace().back());
}

// Names are compared whole and with regard to case, and an unknown name falls back to the
// component type instead of failing. "Product" guards against a comparison that ignores case,
// "products" against one that looks at the beginning alone; both have to give
// INSTDB_TYPE_COMPONENT.
TEST_F(Reader, TypeNamesMapToTypeNumbers) {
    struct Case {
        const char *name;
        int number;
    } cases[] = {{"product", INSTDB_TYPE_PRODUCT},     {"feature", INSTDB_TYPE_FEATURE},
                 {"component", INSTDB_TYPE_COMPONENT}, {"", INSTDB_TYPE_COMPONENT},
                 {"Product", INSTDB_TYPE_COMPONENT},   {"products", INSTDB_TYPE_COMPONENT}};
    for (const Case &c : cases) {
        CASE_SCOPE("'" + std::string(c.name) + "'");
        jobject description = make(DESCRIPTION, "org.quarn.x", 1, "1");
        set_type(description, c.name);
        EXPECT_EQ(JNI_TRUE, read(description));
        EXPECT_NO_PENDING();
        EXPECT_EQ(Lines{"instdb_set_type(#1, " + std::to_string(c.number) + ")"},
                  fake::calls_starting("instdb_set_type"));
        // The trace shows the name as Java gave it, not the type it was mapped to, so an unknown
        // name can still be found in the log.
        EXPECT_TRUE(contains(harness::trace(), std::string("fillcomponent:getComponentType: type: ") + c.name));
        expect_clean(c.name);
    }
}

// Values the record cannot take as they are raise RegistryError instead of
// being dropped or stored as something else.
TEST_F(Reader, UnusableTypesAndDataRaiseRegistryError) {
    // The arrange members are plain function pointers, so their lambdas must not capture anything;
    // what they need they build themselves. The bad key is paired with a good value and the other
    // way round, so each row can fail at one check and its message tells which.
    struct Case {
        const char *name;
        void (*arrange)(jobject description);
        const char *message;
        const char *untouched_operation;
    } cases[] = {
        {"type without a name", [](jobject d) { set_type(d, nullptr); },
         "_jtype_to_component: component type has no name", "instdb_set_type"},
        {"key that is not a String", [](jobject d) { table_put(data_of(d), integer(7), harness::jstr("seven")); },
         "_japp_to_component: application data key is not a String", "instdb_set_data"},
        {"value that is not a String", [](jobject d) { table_put(data_of(d), harness::jstr("seven"), integer(7)); },
         "_japp_to_component: application data value is not a String", "instdb_set_data"},
        {"table without key enumeration",
         [](jobject d) {
             // The keys method of an ordinary Hashtable gives an enumeration even when the table
             // is empty, so this case needs a special table. answerData makes the recording
             // description return it from getData.
             jobject table = harness::new_object("com/quarn/swinv/testing/KeylessTable", "()V");
             settle("new KeylessTable");
             drop(harness::call_object(d, "answerData",
                                       "(Ljava/util/Hashtable;)Lcom/quarn/swinv/testing/RecordingDescription;", table));
             settle("answerData");
         },
         "_japp_to_component: application data gave no key enumeration", "instdb_set_data"},
    };
    for (const Case &c : cases) {
        CASE_SCOPE(c.name);
        jobject description = make(RECORDING_DESCRIPTION, "org.quarn.x", 1, "1");
        c.arrange(description);
        EXPECT_EQ(JNI_FALSE, read(description));
        EXPECT_PENDING(REGISTRY_ERROR, c.message);
        // The value was turned down before its setter was called, so the record holds neither a
        // wrong type nor half an entry.
        EXPECT_TRUE(fake::calls_starting(c.untouched_operation).empty());
        EXPECT_TRUE(fake::registered().empty());
        expect_clean(c.name);
    }
}

// ---------------------------------------------------------------------------
// Related components

TEST_F(Reader, ParentIsReadAsFarAsItsKindGoes) {
    // No parent: no member record, no set_parent.
    jobject orphan = make(DESCRIPTION, "org.quarn.orphan", 1, "1");
    // The three parts of this test share one body, and fake::reset between them starts the record
    // numbers over. Without it the child of the second part would not be #1, and
    // instdb_set_parent(#1, #2) would not match.
    EXPECT_EQ(JNI_TRUE, read(orphan));
    EXPECT_EQ(1u, fake::created().size());
    EXPECT_TRUE(fake::calls_starting("instdb_set_parent").empty());
    expect_clean("orphan");

    // A plain reference as parent: identity only.
    fake::reset();
    jobject child = make(DESCRIPTION, "org.quarn.child", 1, "1");
    jobject reference = make(RECORDING_REFERENCE, "org.quarn.suite", 5, "2.0");
    set_parent(child, reference);
    EXPECT_EQ(JNI_TRUE, read(child));
    EXPECT_NO_PENDING();
    // The parent is read by the same rules as a reference passed in directly: three getters and
    // then the end, which is why its unique name stays unset below.
    EXPECT_EQ((Lines{"getID", "getInstance", "getVersion"}), calls_of(reference));
    EXPECT_EQ(Lines{"instdb_set_parent(#1, #2)"}, fake::calls_starting("instdb_set_parent"));
    ASSERT_TRUE(read_record().parent);
    EXPECT_EQ("org.quarn.suite", read_record().parent->id.value_or("-"));
    EXPECT_EQ(5, read_record().parent->instance);
    EXPECT_EQ("2.0", read_record().parent->version.value_or("-"));
    EXPECT_FALSE(read_record().parent->unique_name);
    expect_clean("reference parent");

    // A description as parent, with a parent of its own: both in full.
    fake::reset();
    jobject grandchild = make(DESCRIPTION, "org.quarn.leaf", 1, "1");
    jobject parent = make(DESCRIPTION, "org.quarn.feature", 1, "1");
    jobject grandparent = make(DESCRIPTION, "org.quarn.product", 1, "1");
    set(parent, "setUniqueName", "feature");
    set(grandparent, "setVendor", "Quarn");
    set_parent(parent, grandparent);
    set_parent(grandchild, parent);
    EXPECT_EQ(JNI_TRUE, read(grandchild));
    EXPECT_NO_PENDING();
    const fake::Record r = read_record();
    // Asserted as one condition, left to right, because the checks that follow go through both
    // pointers and would otherwise dereference null.
    ASSERT_TRUE(r.parent && r.parent->parent);
    EXPECT_EQ("feature", r.parent->unique_name.value_or("-"));
    EXPECT_EQ("org.quarn.product", r.parent->parent->id.value_or("-"));
    EXPECT_EQ("Quarn", r.parent->parent->vendor.value_or("-"));
    // The leaf, its parent and its grandparent: one record for each description read, and no spare
    // ones.
    EXPECT_EQ(3u, fake::created().size());
}

TEST_F(Reader, ChildrenAreAddedInArrayOrder) {
    jobject description = make(DESCRIPTION, "org.quarn.suite", 1, "1");
    // References and a description are mixed on purpose. "b" is read in full and traces many lines
    // between its neighbours, yet it must neither disturb the order nor lose its unique name.
    jobject first = make(REFERENCE, "org.quarn.a", 1, "1");
    jobject second = make(DESCRIPTION, "org.quarn.b", 2, "1");
    set(second, "setUniqueName", "b");
    jobject third = make(REFERENCE, "org.quarn.c", 3, "1");
    add_child(description, first);
    add_child(description, second);
    add_child(description, third);

    EXPECT_EQ(JNI_TRUE, read(description));
    EXPECT_NO_PENDING();
    Lines working;
    for (const std::string &line : harness::trace()) {
        // rfind with position 0 can match nowhere but at the start, which makes it a prefix test.
        // The filter is needed because the lines of each child's own reading stand between the
        // fillchild lines.
        if (line.rfind("fillchild:", 0) == 0) working.push_back(line);
    }
    EXPECT_EQ(
        (Lines{"fillchild: working on child 0", "fillchild: working on child 1", "fillchild: working on child 2"}),
        working);
    const fake::Record r = read_record();
    ASSERT_EQ(3u, r.children.size());
    EXPECT_EQ("org.quarn.a", r.children[0].id.value_or("-"));
    EXPECT_EQ("org.quarn.b", r.children[1].id.value_or("-"));
    EXPECT_EQ("b", r.children[1].unique_name.value_or("-"));
    EXPECT_EQ("org.quarn.c", r.children[2].id.value_or("-"));
    // Member records take their numbers in the order they are created, so children 0, 1 and 2 of
    // the array become #2, #3 and #4 after the record itself.
    EXPECT_EQ((Lines{"instdb_add_child_component(#1, #2)", "instdb_add_child_component(#1, #3)",
                     "instdb_add_child_component(#1, #4)"}),
              fake::calls_starting("instdb_add_child_component"));
}

// The null child gets a member record that is handed over although nothing could be read into it.
// The failure then stops the loop: with three children there are two members, not three, and the
// third child is not asked for anything.
TEST_F(Reader, NullSecondChildOfThreeIsHandedOverEmptyAndEndsTheReading) {
    jobject description = make(DESCRIPTION, "org.quarn.suite", 1, "1");
    jobject first = make(REFERENCE, "org.quarn.a", 1, "1");
    jobject third = make(RECORDING_REFERENCE, "org.quarn.c", 3, "1");
    add_child(description, first);
    add_child(description, nullptr);
    add_child(description, third);

    EXPECT_EQ(JNI_FALSE, read(description));
    EXPECT_PENDING(NULL_POINTER, "instdb_jni_fill_component: null componentDescription");
    ASSERT_EQ(3u, fake::created().size()); // the record and two members
    const fake::Record r = read_record();
    ASSERT_EQ(2u, r.children.size());
    EXPECT_EQ("org.quarn.a", r.children[0].id.value_or("-"));
    EXPECT_FALSE(r.children[1].id); // the empty member of the null child
    EXPECT_TRUE(calls_of(third).empty());
    // The bridge frees the members itself, even though they were handed over to the record, and
    // frees the record last. Taking a hand-over as a change of owner would leak #2 and #3.
    EXPECT_EQ((Lines{"instdb_free_component(#2)", "instdb_free_component(#3)", "instdb_free_component(#1)"}),
              fake::calls_starting("instdb_free_component"));
    // The line for child 2 is traced before the pending exception from child 1 stops the loop, so
    // the log ends one child further on than the one that failed.
    EXPECT_EQ("fillchild: working on child 2", harness::trace().back());
}

TEST_F(Reader, RequiredAndDependentComponentsAreAddedInVectorOrder) {
    jobject description = make(RECORDING_DESCRIPTION, "org.quarn.app", 1, "1");
    // With the required vector null, the first "jdependencies:getting size" in the trace belongs
    // to the dependent components, and line_after finds the first. The null vector also creates no
    // members, so the two dependents are #2 and #3.
    option(description, "nullFrom", "getRequiredComponents");
    jobject first = make(REFERENCE, "org.quarn.plugin1", 1, "1");
    jobject second = make(DESCRIPTION, "org.quarn.plugin2", 2, "1");
    add_dependent(description, first);
    add_dependent(description, second);

    EXPECT_EQ(JNI_TRUE, read(description));
    EXPECT_NO_PENDING();
    const Lines trace = harness::trace();
    EXPECT_EQ("jdependencies: getDependentomponents",
              line_after(trace, "jdependencies: getReqdComponents: got required"));
    EXPECT_EQ("jdependencies:got size: 2", line_after(trace, "jdependencies:getting size"));
    const std::string record = record_address(1);
    EXPECT_TRUE(contains(trace, "jdependencies: adding component " + record_address(2) + " as dependent to component " +
                                    record));
    EXPECT_TRUE(contains(trace, "jdependencies: adding component " + record_address(3) + " as dependent to component " +
                                    record));
    // Both kinds of relation go through similar code, so the test checks that the dependents did
    // not land among the required components as well.
    const fake::Record r = read_record();
    EXPECT_TRUE(r.required.empty());
    ASSERT_EQ(2u, r.dependent.size());
    EXPECT_EQ("org.quarn.plugin1", r.dependent[0].id.value_or("-"));
    EXPECT_EQ("org.quarn.plugin2", r.dependent[1].id.value_or("-"));
}

// Same rule as for children: the null element is handed over as an empty member and then ends the
// reading. The vector's size is traced as 2, but there is one add call, and the second element
// sees no getter.
TEST_F(Reader, FailedRequiredElementEndsTheReaderBeforeTheNextElement) {
    jobject description = make(DESCRIPTION, "org.quarn.app", 1, "1");
    jobject second = make(RECORDING_REFERENCE, "org.quarn.lib", 1, "1");
    add_required(description, nullptr);
    add_required(description, second);

    EXPECT_EQ(JNI_FALSE, read(description));
    EXPECT_PENDING(NULL_POINTER, "instdb_jni_fill_component: null componentDescription");
    EXPECT_EQ(Lines{"instdb_add_required_component(#1, #2)"}, fake::calls_starting("instdb_add_required_component"));
    EXPECT_TRUE(calls_of(second).empty());
    const Lines trace = harness::trace();
    EXPECT_EQ("jdependencies: size: 2", line_after(trace, "jdependencies:getting size"));
    // Takes the last two lines: the hand-over of the empty member, then "jdependencies:elementAt".
    // Nothing is traced after that, so the row for compatible versions is not reached either.
    EXPECT_EQ((Lines{"jdependencies: adding component " + record_address(2) + " as required to component " +
                         record_address(1),
                     "jdependencies:elementAt"}),
              Lines(trace.end() - 2, trace.end()));
}

// Each relation has its own message, and the failure comes early: the related object has no getter
// called on it and no add or set operation follows. Going on with a null member would make the
// registry lose the relation without a word.
TEST_F(Reader, NoMemberRecordRaisesRegistryErrorAndHandsNothingOver) {
    struct Case {
        const char *relation;
        void (*relate)(jobject description, jobject related);
        const char *message;
        const char *hand_over;
    } cases[] = {
        {"parent", set_parent, "_jparent_to_component: could not allocate component", "instdb_set_parent"},
        {"child", add_child, "_jchildren_to_component: could not allocate component", "instdb_add_child_component"},
        {"required", add_required, "_jdependencies_to_component: could not allocate component",
         "instdb_add_required_component"},
        {"dependent", add_dependent, "_jdependencies_to_component: could not allocate component",
         "instdb_add_dependent_component"},
    };
    for (const Case &c : cases) {
        CASE_SCOPE(c.relation);
        // The first request makes the record being read, the second the member. Failing at 1 would
        // end the call before the relation is reached.
        fake::script().create_fails_at = 2; // the first member record
        jobject description = make(DESCRIPTION, "org.quarn.app", 1, "1");
        jobject related = make(RECORDING_REFERENCE, "org.quarn.lib", 1, "1");
        c.relate(description, related);
        EXPECT_EQ(JNI_FALSE, read(description));
        EXPECT_PENDING(REGISTRY_ERROR, c.message);
        EXPECT_TRUE(calls_of(related).empty());
        EXPECT_TRUE(fake::calls_starting(c.hand_over).empty());
        // Failed requests do not count here, so the one record is #1.
        EXPECT_EQ(1u, fake::created().size());
        expect_clean(c.relation);
    }
}

// JNI does not check that a method ID belongs to the object it is called on; a mismatch is
// undefined behaviour in the JVM. The reader therefore has to check the class before the first
// getter, and an object of a foreign class must come back as an exception with no call made on it.
TEST_F(Reader, ObjectsThatAreNotReferencesAreNeverCalled) {
    struct Case {
        const char *place;
        const char *vector_getter; // null: the object itself is read
        const char *hand_over;
    } cases[] = {
        {"itself", nullptr, nullptr},
        {"required", "getRequiredComponents", "instdb_add_required_component(#1, #2)"},
        {"dependent", "getDependentComponents", "instdb_add_dependent_component(#1, #2)"},
    };
    for (const Case &c : cases) {
        CASE_SCOPE(c.place);
        jobject impostor = harness::new_object("com/quarn/swinv/testing/Impostor", "()V");
        settle("new Impostor");
        jobject read_object = impostor;
        // Vectors can hold an object of any class at run time, so the impostor goes straight into
        // the one the getter returns. This relies on the getter handing out the description's own
        // vector. With no getter named, the impostor itself is passed to the native call.
        if (c.vector_getter != nullptr) {
            read_object = make(DESCRIPTION, "org.quarn.app", 1, "1");
            jobject vector = harness::call_object(read_object, c.vector_getter, "()Ljava/util/Vector;");
            settle(c.vector_getter);
            vector_add(vector, impostor);
        }
        EXPECT_EQ(JNI_FALSE, read(read_object));
        EXPECT_PENDING(REGISTRY_ERROR, "instdb_jni_fill_component: not a ComponentReference");
        EXPECT_TRUE(calls_of(impostor).empty());
        // Like a null element, the member record is still handed over, empty.
        if (c.hand_over != nullptr) {
            EXPECT_EQ(Lines{c.hand_over}, fake::calls_starting("instdb_add_"));
            EXPECT_FALSE(fake::created().at(1).id);
        }
        expect_clean(c.place);
    }
}

std::size_t count(const Lines &lines, const std::string &line) {
    // Casts the signed result of std::count so that it can be compared with sizes and unsigned
    // literals without a sign warning.
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The lines of an identity-only reading, as for a plain reference.
Lines identity_reading(const char *id, const char *version) {
    // Has to stay equal to the list built in PlainReferenceIsReadForItsIdentityOnly, since a
    // description met again is expected to trace exactly what a reference does. The instance does
    // not appear in the lines, so it is no parameter.
    Lines lines{"fillcomponent: getID"};
    for (const std::string &line : string_row(id)) lines.push_back(line);
    lines.push_back("fillcomponent: getInstance");
    lines.push_back("fillcomponent: getVersion");
    for (const std::string &line : string_row(version)) lines.push_back(line);
    lines.push_back("fillcomponent:creating reference, so ending early");
    return lines;
}

// True when lines holds part as one unbroken run.
bool holds_run(const Lines &lines, const Lines &part) {
    // Unlike looking for the lines one by one, this fails when something else is traced between
    // them. An empty part would be found in any trace that has lines, so pass one that has some.
    return std::search(lines.begin(), lines.end(), part.begin(), part.end()) != lines.end();
}

TEST_F(Reader, DescriptionMetAgainOnTheReadingPathIsReadForItsIdentity) {
    // Each shape leads back to the description by another relation. Following it in full again
    // would recurse without end; with the child, for instance, description, child, parent and
    // description would repeat. The reader breaks the circle by filling the second record with ID,
    // instance and version alone.
    struct Case {
        const char *shape;
        void (*arrange)(jobject description);
        // Where the reading meets the description again, in the record.
        const fake::Record *(*back_link)(const fake::Record &record);
    } cases[] = {
        {"child whose parent is the description",
         [](jobject d) {
             jobject child = make(DESCRIPTION, "org.quarn.child", 1, "1");
             // Both directions have to be set by hand here, so that the child's parent row leads
             // back to d while d is still being read.
             set_parent(child, d);
             add_child(d, child);
         },
         [](const fake::Record &r) -> const fake::Record * { return r.children.at(0).parent.get(); }},
        {"description requiring itself", [](jobject d) { add_required(d, d); },
         [](const fake::Record &r) -> const fake::Record * { return &r.required.at(0); }},
        {"parent depending on the description",
         [](jobject d) {
             // Here the circle starts upwards: d names its parent, and the parent lists d among
             // its dependents, so the second meeting happens inside the parent's reading.
             jobject parent = make(DESCRIPTION, "org.quarn.parent", 1, "1");
             add_dependent(parent, d);
             set_parent(d, parent);
         },
         [](const fake::Record &r) -> const fake::Record * { return &r.parent->dependent.at(0); }},
    };
    for (const Case &c : cases) {
        CASE_SCOPE(c.shape);
        jobject description = make(RECORDING_DESCRIPTION, "org.quarn.app", 4, "2.0");
        set(description, "setUniqueName", "app");
        c.arrange(description);
        EXPECT_EQ(JNI_TRUE, read(description));
        EXPECT_NO_PENDING();
        ASSERT_EQ(1u, fake::registered().size());
        // Read in full once, then for its identity alone, with the lines of
        // a reference's reading.
        const Lines calls = calls_of(description);
        // getUniqueName is called in a full reading and not in a short one, so it counts the full
        // readings: 1. getID is called in both, so 2 stands for one full and one short reading.
        EXPECT_EQ(1u, count(calls, "getUniqueName"));
        EXPECT_EQ(2u, count(calls, "getID"));
        EXPECT_TRUE(holds_run(harness::trace(), identity_reading("org.quarn.app", "2.0")));
        // back_link returns a pointer into the record it is given. The named copy keeps that
        // record alive until the last check on again.
        const fake::Record registered = fake::registered().at(0);
        const fake::Record *again = c.back_link(registered);
        ASSERT_NE(nullptr, again);
        EXPECT_EQ("org.quarn.app", again->id.value_or("-"));
        EXPECT_EQ(4, again->instance);
        EXPECT_EQ("2.0", again->version.value_or("-"));
        EXPECT_FALSE(again->unique_name);
        expect_clean(c.shape);
    }
}

TEST_F(Reader, EachDescriptionIsReadInFullOncePerCall) {
    // Level i names level i+1 both as its child and as a required component:
    // read path by path, 21 levels would take 2^21 readings.
    constexpr int levels = 21;
    std::vector<jobject> level(levels);
    // Built from the last level back to the first, because level i needs the object of level i + 1
    // to exist when it is related to it. The levels share ID and version and differ in instance
    // and unique name.
    for (int i = levels - 1; i >= 0; --i) {
        level[i] = make(RECORDING_DESCRIPTION, "org.quarn.level", i, "1");
        set(level[i], "setUniqueName", ("level-" + std::to_string(i)).c_str());
        if (i + 1 < levels) {
            add_child(level[i], level[i + 1]);
            add_required(level[i], level[i + 1]);
        }
    }
    // The second call repeats the first on the same objects. Had the memory of what was read
    // survived the first call, the second would find its descriptions already known and read them
    // for their identity alone.
    for (int call = 1; call <= 2; ++call) {
        CASE_SCOPE("call " + std::to_string(call));
        EXPECT_EQ(JNI_TRUE, read(level[0]));
        EXPECT_NO_PENDING();
        const Lines trace = harness::trace();
        EXPECT_EQ(static_cast<std::size_t>(levels), count(trace, "fillcomponent: getUniqueName"));
        // Children come before required components in the reading, so level i + 1 is read in full
        // as a child and then briefly as a required component. With 21 levels that makes 21 full
        // and 20 short readings, together the 41 records expected next: 1 + 2 * 20.
        EXPECT_EQ(static_cast<std::size_t>(levels - 1),
                  count(trace, "fillcomponent:creating reference, so ending early"));
        // The record and one member per relation: linear in the objects.
        EXPECT_EQ(static_cast<std::size_t>(1 + 2 * (levels - 1)), fake::created().size());
        const fake::Record r = fake::registered().at(0);
        EXPECT_EQ("level-1", r.children.at(0).unique_name.value_or("-"));
        EXPECT_EQ("org.quarn.level", r.required.at(0).id.value_or("-"));
        EXPECT_EQ(1, r.required.at(0).instance);
        EXPECT_FALSE(r.required.at(0).unique_name);
        expect_clean("call " + std::to_string(call));
    }
    // Each call reads afresh: every description in full once per call.
    for (int i = 0; i < levels; ++i) EXPECT_EQ(2u, count(calls_of(level[i]), "getUniqueName")) << "level " << i;

    // A part shared by siblings, never inside itself: in full at its first
    // meeting only.
    fake::reset();
    jobject description = make(DESCRIPTION, "org.quarn.app", 1, "1");
    jobject shared = make(DESCRIPTION, "org.quarn.shared", 3, "1");
    set(shared, "setUniqueName", "shared");
    add_child(description, shared);
    add_required(description, shared);
    // Here nothing is circular: the reading of shared as a child is over when it turns up as a
    // required component. It must still be remembered, so the record has it in full as a child and
    // with its identity as a required component.
    EXPECT_EQ(JNI_TRUE, read(description));
    EXPECT_NO_PENDING();
    EXPECT_EQ("shared", read_record().children.at(0).unique_name.value_or("-"));
    EXPECT_EQ("org.quarn.shared", read_record().required.at(0).id.value_or("-"));
    EXPECT_EQ(3, read_record().required.at(0).instance);
    EXPECT_FALSE(read_record().required.at(0).unique_name);
}

TEST_F(Reader, NativeCallFromAGetterReadsAfreshAndLeavesTheOuterReadingAsItWas) {
    // The outer reading has read the shared part as a child when getVendor
    // runs a loopback of that same part: the inner call reads it in full,
    // and the outer one still reads it for its identity afterwards.
    progress::load_bridge_into_jvm();
    ASSERT_FALSE(env_->ExceptionCheck());
    fake::reset();
    jobject shared = make(DESCRIPTION, "org.quarn.shared", 3, "1");
    set(shared, "setUniqueName", "shared");
    jobject outer =
        harness::new_object("com/quarn/swinv/testing/ReentrantDescription",
                            "(Ljava/lang/String;ILjava/lang/String;Lcom/quarn/swinv/core/ComponentDescription;)V",
                            harness::jstr("org.quarn.app"), 1, harness::jstr("1"), shared);
    settle("new ReentrantDescription");
    // The vendor row lies between the rows for children and required components. Relating shared
    // both ways puts the inner call exactly between its two meetings, so the outer reading has to
    // remember across it what it has read.
    add_child(outer, shared);
    add_required(outer, shared);

    EXPECT_EQ(JNI_TRUE, read(outer));
    EXPECT_NO_PENDING();
    // The inner result is fetched after the outer call has returned. Its unique name shows that
    // the inner call did not take the outer one's memory for its own; otherwise shared would have
    // come back with its identity alone.
    jobject inner = harness::call_object(outer, "innerResult", "()Lcom/quarn/swinv/core/ComponentDescription;");
    settle("innerResult");
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ("shared", harness::string_of(inner, "getUniqueName").value_or("-"));
    ASSERT_EQ(1u, fake::registered().size());
    const fake::Record r = fake::registered().at(0);
    EXPECT_EQ("shared", r.children.at(0).unique_name.value_or("-"));
    EXPECT_EQ("org.quarn.shared", r.required.at(0).id.value_or("-"));
    // The opposite direction: had the inner call cleared what the outer one remembered, shared
    // would be read in full a second time and have a unique name here.
    EXPECT_FALSE(r.required.at(0).unique_name);
}

// A chain of descriptions, each naming the next through one relation.
jobject chain(int length, void (*relate)(jobject description, jobject related) = add_required) {
    // Starts with the innermost description and wraps it level by level. chain(3) makes level 3,
    // lets level 2 name it and level 1 name that, then returns level 1. For a length of 1 the loop
    // does not run.
    jobject outermost = make(DESCRIPTION, "org.quarn.level", length, "1");
    for (int level = length - 1; level >= 1; --level) {
        jobject next = make(DESCRIPTION, "org.quarn.level", level, "1");
        relate(next, outermost);
        // Gives back the local reference to the inner description, which stays alive because next
        // now refers to it. Keeping hundreds of local references would strain the JVM's table for
        // them.
        drop(outermost);
        outermost = next;
    }
    return outermost;
}

// Must agree with the limit in the bridge, whose message spells out the same number; when one
// changes, the other and the expected text have to follow. The stack test multiplies its measure
// by it.
constexpr int nesting_limit = 512;

TEST_F(Reader, NestingIsBoundedAtFiveHundredTwelveDescriptions) {
    // Exactly at the limit the call still succeeds, and one description more is refused, so the
    // two halves of the test fix the boundary on both sides.
    EXPECT_EQ(JNI_TRUE, read(chain(nesting_limit)));
    EXPECT_NO_PENDING();
    int depth = 1;
    // Counts the outermost description as 1 and adds one for each required component followed. 512
    // descriptions are joined by 511 links, so the result is 512, which proves that the deep end
    // was not cut off quietly.
    for (const fake::Record *r = &fake::registered().at(0); !r->required.empty(); r = &r->required[0]) ++depth;
    EXPECT_EQ(nesting_limit, depth);
    expect_clean("at the limit");

    fake::reset();
    EXPECT_EQ(JNI_FALSE, read(chain(nesting_limit + 1)));
    EXPECT_PENDING(REGISTRY_ERROR, "instdb_jni_fill_component: related descriptions nested deeper than 512");
    EXPECT_TRUE(fake::registered().empty());
    EXPECT_TRUE(fake::calls_starting("instdb_register").empty());
    expect_clean("over the limit");
}

TEST_F(Reader, ReadingAtTheNestingLimitFitsHalfADefaultJavaStack) {
    // Each level creates its member record one level's frames deeper; the
    // fake notes where the stack stood. A default Java thread has 1 MiB;
    // reading at the limit may use half of it, the rest staying for the Java
    // frames below the call, the JVM's guard and shadow zones (about 100 KiB)
    // and the getters called at the deepest level. About 480 bytes a level
    // with optimisation, 800 without.
    struct Case {
        const char *relation;
        void (*relate)(jobject description, jobject related);
    } cases[] = {
        {"parent", set_parent}, {"child", add_child}, {"required", add_required}, {"dependent", add_dependent}};
    // Enough levels to average over, and well below the limit of 512, so each reading succeeds.
    constexpr int levels = 65;
    for (const Case &c : cases) {
        CASE_SCOPE(c.relation);
        EXPECT_EQ(JNI_TRUE, read(chain(levels, c.relate)));
        EXPECT_NO_PENDING();
        const std::vector<std::uintptr_t> stack = fake::creation_stack();
        // One position per description, as each names exactly one other. The indexes used below
        // depend on it.
        ASSERT_EQ(static_cast<std::size_t>(levels), stack.size());
        // Member records of levels 2 and 65: the stack grows downwards.
        ASSERT_GT(stack[1], stack[levels - 1]);
        // Entry 0 is left out because the outermost record is created by the native call itself,
        // outside the recursion. From level 2 to level 65 lie 63 steps, hence levels - 2. The
        // subtraction is unsigned, and the assertion above keeps it from wrapping around to a huge
        // number.
        const std::uintptr_t per_level = (stack[1] - stack[levels - 1]) / (levels - 2);
        // The relation is part of the key, since GoogleTest keeps just the last value recorded
        // under one key in a test.
        RecordProperty(std::string("stack_bytes_per_level_") + c.relation, static_cast<int>(per_level));
        std::printf("[ stack    ] one level of nesting through a %s: %zu bytes\n", c.relation,
                    static_cast<std::size_t>(per_level));
        // Half of 1 MiB is 524288 bytes, which divided by 512 levels leaves 1024 for each. At 800
        // bytes a level the reading takes 409600 and passes; at 1100 it would take 563200 and
        // fail.
        EXPECT_LE(per_level * nesting_limit, 512u * 1024u);
        expect_clean(c.relation);
    }
}

// ---------------------------------------------------------------------------
// What the registry could not keep

// A String[] of the texts, nullptr as a null entry.
jobjectArray string_array(const std::vector<const char *> &texts) {
    JNIEnv *e = harness::env();
    jclass string_class = harness::find_class("java/lang/String");
    // The array starts out filled with null. Its length comes from the vector, so a null text
    // still takes up an entry, and the reader meets it at its own index.
    jobjectArray array = e->NewObjectArray(static_cast<jsize>(texts.size()), string_class, nullptr);
    settle("NewObjectArray");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        jstring text = harness::jstr(texts[i]);
        e->SetObjectArrayElement(array, static_cast<jsize>(i), text);
        settle("SetObjectArrayElement");
        // The array keeps its own reference to the string, so the local one can go before the next
        // pass.
        drop(text);
    }
    drop(string_class);
    return array;
}

// Makes the recording double answer a getter with these texts. The detour is needed for null
// entries: setDisplayName and addCompatibleVersion refuse null, as
// JavaSettersRefuseWhatTheRegistryCouldNotKeep shows, so a list with a null in it cannot be built
// through them.
void answer_strings(jobject recording, const char *getter, const std::vector<const char *> &texts) {
    jstring java_getter = harness::jstr(getter);
    jobjectArray array = string_array(texts);
    drop(harness::call_object(recording, "answerStrings",
                              "(Ljava/lang/String;[Ljava/lang/String;)Lcom/quarn/swinv/testing/RecordingDescription;",
                              java_getter, array));
    settle("answerStrings");
    drop(array);
    drop(java_getter);
}

// Runs each kind of unusable description through three native methods, 8 * 3 = 24 rows. Methods
// that hand the contents on must refuse them with an exception and keep away from the registry,
// while unregistering goes through.
TEST_F(Reader, WhatTheRegistryCouldNotKeepFailsTheCallVisibly) {
    struct Case {
        const char *what;
        void (*arrange)(jobject description);
        const char *refusal; // after "<native method>: "
    } cases[] = {
        {"child without ID", [](jobject d) { add_child(d, make(REFERENCE, nullptr, 1, "1")); },
         "a child component has no ID"},
        {"child with an empty ID", [](jobject d) { add_child(d, make(DESCRIPTION, "", 1, "1")); },
         "a child component has no ID"},
        {"parent without ID", [](jobject d) { set_parent(d, make(DESCRIPTION, nullptr, 1, "1")); },
         "the parent component has no ID"},
        {"required component with an empty ID", [](jobject d) { add_required(d, make(REFERENCE, "", 2, "8")); },
         "a required component has no ID"},
        {"dependent component without ID", [](jobject d) { add_dependent(d, make(REFERENCE, nullptr, 1, nullptr)); },
         "a dependent component has no ID"},
        {"nested required component without ID",
         [](jobject d) {
             // The fault lies one level down, in a feature that has an ID itself. The refusal must
             // therefore cover the descriptions below the outer one too, and it has the same text
             // as for a direct relation.
             jobject feature = make(DESCRIPTION, "org.quarn.feature", 1, "1");
             add_required(feature, make(REFERENCE, nullptr, 1, "1"));
             add_child(d, feature);
         },
         "a required component has no ID"},
        {"display name without language",
         [](jobject d) {
             answer_strings(d, "getDisplayLanguages", {"en", nullptr});
         },
         "a display name has no language"},
        {"null compatible version",
         [](jobject d) {
             answer_strings(d, "getCompatibleVersions", {"2.3", nullptr});
         },
         "a compatible version is null"},
    };
    // Unregistering keeps nothing of the record but what finds the component,
    // so it lets the registry drop the rest, as components registered before
    // these refusals must still be removable with their installers'
    // descriptions.
    struct Method {
        const char *name;
        bool (*call)(JNIEnv *env, jclass cls, jobject component); // true: it answered success
        // Decides which half of the loop body applies: true expects a refusal and no call to the
        // registry, false expects success and one unregistered component.
        bool refuses;
    } methods[] = {
        {"registerComponent",
         [](JNIEnv *e, jclass cls, jobject component) {
             return Java_com_quarn_swinv_core_BrindleRegistry_registerComponent(e, cls, component) == JNI_TRUE;
         },
         true},
        {"unregisterComponent",
         [](JNIEnv *e, jclass cls, jobject component) {
             return Java_com_quarn_swinv_core_BrindleRegistry_unregisterComponent(e, cls, component) == JNI_TRUE;
         },
         false},
        {"loopback",
         [](JNIEnv *e, jclass cls, jobject component) {
             jobject rebuilt = Java_com_quarn_swinv_core_BrindleRegistry_loopback(e, cls, component);
             // Reduces the rebuilt description to whether there is one, so that the three methods
             // can share a signature and null counts as failure.
             return rebuilt != nullptr;
         },
         true},
    };
    for (const Method &m : methods) {
        for (const Case &c : cases) {
            const std::string row = std::string(m.name) + ", " + c.what;
            CASE_SCOPE(row);
            jobject description = make(RECORDING_DESCRIPTION, "org.quarn.app", 1, "1");
            c.arrange(description);
            if (m.refuses) {
                EXPECT_FALSE(m.call(env_, cls_, description));
                // The message begins with the name of the native method called, so the same fault
                // reads "registerComponent: a child component has no ID" in one row and "loopback:
                // a child component has no ID" in another.
                EXPECT_PENDING(REGISTRY_ERROR, std::string(m.name) + ": " + c.refusal);
                // Nothing reaches the registry or its lookup.
                EXPECT_TRUE(fake::registered().empty());
                EXPECT_TRUE(fake::calls_starting("instdb_get(").empty());
            } else {
                // Gives the lookup a component to find, so that the call can go on to remove it.
                // An unset record is enough, as its contents are not compared here.
                fake::script().match = fake::Record{};
                EXPECT_TRUE(m.call(env_, cls_, description));
                EXPECT_NO_PENDING();
                EXPECT_EQ(1u, fake::unregistered().size());
            }
            expect_clean(row);
        }
    }
}

// The Java side of the same rule: a null language or version is turned down when it is set, long
// before a native call. Each EXPECT_PENDING comes before the next call into Java, since JNI
// forbids such calls with an exception pending.
TEST_F(Reader, JavaSettersRefuseWhatTheRegistryCouldNotKeep) {
    jobject description = make(DESCRIPTION, "org.quarn.app", 1, "1");
    jstring name = harness::jstr("Editor");
    harness::call_void(description, "setDisplayName", "(Ljava/lang/String;Ljava/lang/String;)V", nullptr, name);
    EXPECT_PENDING(NULL_POINTER, "setDisplayName: language null");
    harness::call_boolean(description, "addCompatibleVersion", "(Ljava/lang/String;)Z", nullptr);
    EXPECT_PENDING(NULL_POINTER, "addCompatibleVersion: version null");
    // Proves that the setters check before they store: after the two refusals both lists are still
    // empty, so no language without a name and no null version was left behind.
    EXPECT_TRUE(strings(harness::call_object(description, "getDisplayLanguages", "()[Ljava/lang/String;")).empty());
    EXPECT_TRUE(strings(harness::call_object(description, "getCompatibleVersions", "()[Ljava/lang/String;")).empty());
    EXPECT_NO_PENDING();
    drop(name);
}

} // namespace
