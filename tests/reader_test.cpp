// Reading Java component objects into registry records: identity, the
// fourteen rows of a description, the attribute readers, related components,
// and how each kind of failure ends the reading. registerComponent drives the
// reader; record #1 is the one it fills, members follow from #2.
#include <algorithm>

#include "com_quarn_swinv_core_BrindleRegistry.h"
#include "component_objects.h"

using harness::BridgeTest;
using namespace objects;

namespace {

using Lines = std::vector<std::string>;

class Reader : public BridgeTest {
protected:
    jboolean read(jobject component) {
        return Java_com_quarn_swinv_core_BrindleRegistry_registerComponent(env_, cls_, component);
    }

    // Fake accounts of one row, before the next row resets them.
    static void expect_clean(const std::string &row) {
        for (const std::string &problem : fake::problems()) ADD_FAILURE() << row << ": registry fake: " << problem;
    }

    static fake::Record read_record() { return fake::created().at(0); }
};

std::string trace_string(const char *text) { return std::string("_jstring_to_component: string:") + shown(text); }

Lines string_row(const char *text) {
    return {"_jstring_to_component: called jmethod", trace_string(text), "_jstring_to_component: done!"};
}

// The line right after the first occurrence of line, or "(none)".
std::string line_after(const Lines &lines, const std::string &line) {
    auto found = std::find(lines.begin(), lines.end(), line);
    if (found == lines.end() || found + 1 == lines.end()) return "(none)";
    return *(found + 1);
}

jobject data_of(jobject description) {
    jobject table = harness::call_object(description, "getData", "()Ljava/util/Hashtable;");
    settle("getData");
    return table;
}

jobject integer(int value) {
    jobject boxed = harness::call_static_object("java/lang/Integer", "valueOf", "(I)Ljava/lang/Integer;", value);
    settle("Integer.valueOf");
    return boxed;
}

bool contains(const Lines &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(Reader, PlainReferenceIsReadForItsIdentityOnly) {
    struct Case {
        const char *id;
        int instance;
        const char *version;
    } cases[] = {{"org.quarn.lib", 3, "1.2"}, {nullptr, 0, nullptr}, {"org.quarn.old", -7, ""}};
    for (const Case &c : cases) {
        Frame frame;
        fake::reset();
        harness::clear_trace();
        jobject reference = make(RECORDING_REFERENCE, c.id, c.instance, c.version);
        const std::string row = std::string("id ") + shown(c.id);

        EXPECT_EQ(JNI_TRUE, read(reference)) << row;
        EXPECT_NO_PENDING();
        // Only the identity getters exist on a reference; the double proves
        // each ran once, in row order.
        EXPECT_EQ((Lines{"getID", "getInstance", "getVersion"}), calls_of(reference)) << row;
        Lines expected{"fillcomponent: getID"};
        for (const std::string &line : string_row(c.id)) expected.push_back(line);
        expected.push_back("fillcomponent: getInstance");
        expected.push_back("fillcomponent: getVersion");
        for (const std::string &line : string_row(c.version)) expected.push_back(line);
        expected.push_back("fillcomponent:creating reference, so ending early");
        EXPECT_EQ(expected, harness::trace()) << row;

        auto quoted = [](const char *s) { return s == nullptr ? std::string("null") : "\"" + std::string(s) + "\""; };
        EXPECT_EQ((Lines{"instdb_set_id(#1, " + quoted(c.id) + ")",
                         "instdb_set_instance(#1, " + std::to_string(c.instance) + ")",
                         "instdb_set_version(#1, " + quoted(c.version) + ")"}),
                  fake::calls_starting("instdb_set"))
            << row;
        EXPECT_TRUE(fake::calls_starting("instdb_add").empty()) << row;
        expect_clean(row);
    }
}

TEST_F(Reader, DescriptionIsReadRowByRowInTableOrder) {
    jobject description = make(RECORDING_DESCRIPTION, "org.quarn.editor", 2, "3.1");
    set(description, "setUniqueName", "quarn-editor");
    set_display_name(description, "en", "Editor");
    set_type(description, "feature");
    set(description, "setLocation", "/opt/quarn/editor");
    set(description, "setUninstaller", "/opt/quarn/editor/uninstall");
    set(description, "setVendor", "Quarn");
    add_compatible_version(description, "3.0");
    add_compatible_version(description, "2.9");
    set_data(description, "channel", "stable");

    EXPECT_EQ(JNI_TRUE, read(description));
    EXPECT_NO_PENDING();

    const std::string record = "0x" + hex(1);
    Lines expected{"fillcomponent: getID"};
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
    append({"fillcomponent: getRequired/getDependents", "jdependencies:getRequiredComponents",
            "jdependencies: getReqdComponents: got required", "jdependencies:getting size", "jdependencies: size: 0",
            "jdependencies: getDependentomponents", "jdependencies:getDependentComponents: got id",
            "jdependencies:getting size", "jdependencies:got size: 0", "fillcomponent: getBackwardCompat",
            "fillcomponent:getCompatibleVersions", "fillcomponent:getCompatibleVersions: # versions: 2",
            "fillcomponent:getCompatibleVersions: adding version: 3.0",
            "fillcomponent:getCompatibleVersions: adding version: 2.9", "fillcomponent: getAppSpecific",
            "appdata:getData", "appdata:keys", "appdata:hasMoreElements for first time",
            "appdata: just called hasMoreElements", "appdata:nextElement", "appdata:get", "appdata:get: done",
            "appdata:get2", "appdata:get2: done", "Setting appdata: channel = stable", "appdata:done"});
    EXPECT_EQ(expected, harness::trace());

    EXPECT_EQ((Lines{"getID", "getInstance", "getVersion", "getUniqueName", "getDisplayLanguages",
                     "getDisplayName(en)", "getParent", "getChildren", "getComponentType", "getLocation",
                     "getUninstaller", "getVendor", "getRequiredComponents", "getDependentComponents",
                     "getCompatibleVersions", "getData"}),
              calls_of(description));

    ASSERT_EQ(1u, fake::registered().size());
    const fake::Record r = fake::registered()[0];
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
    EXPECT_EQ((std::vector<fake::Text>{"3.0", "2.9"}), r.compatible_versions);
    EXPECT_EQ((std::vector<fake::TextPair>{{"channel", "stable"}}), r.data);
    EXPECT_FALSE(r.parent);
    EXPECT_TRUE(r.children.empty() && r.required.empty() && r.dependent.empty());
    EXPECT_EQ(1u, fake::created().size()); // no member record without relations
}

TEST_F(Reader, NullStringsReachTheirSettersAsNull) {
    jobject description = make(DESCRIPTION, nullptr, 0, nullptr);
    set_display_name(description, "en", nullptr);
    EXPECT_EQ(JNI_TRUE, read(description));
    EXPECT_NO_PENDING();
    for (const char *setter : {"instdb_set_id", "instdb_set_version", "instdb_set_unique_name", "instdb_set_location",
                               "instdb_set_uninstaller", "instdb_set_vendor"}) {
        EXPECT_EQ(Lines{std::string(setter) + "(#1, null)"}, fake::calls_starting(std::string(setter) + "("));
    }
    const Lines trace = harness::trace();
    EXPECT_EQ(6, std::count(trace.begin(), trace.end(), trace_string(nullptr)));
    EXPECT_TRUE(contains(trace, "jdisplaynames: component: 0x" + hex(1) + " language: en name null"));
    EXPECT_EQ(Lines{"instdb_add_display_name(#1, \"en\", null)"}, fake::calls_starting("instdb_add_display_name"));
    EXPECT_TRUE(fake::calls_starting("instdb_set_type").empty()); // no ComponentType: no type
    EXPECT_FALSE(read_record().type_set);
}

TEST_F(Reader, EmptyAndNullCollectionsAddNothing) {
    struct Case {
        const char *name;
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
        Frame frame;
        fake::reset();
        harness::clear_trace();
        jobject description = make(RECORDING_DESCRIPTION, "org.quarn.empty", 1, "1");
        for (const char *getter : c.nulled) {
            option(description, "nullFrom", getter);
        }
        EXPECT_EQ(JNI_TRUE, read(description)) << c.name;
        EXPECT_NO_PENDING();
        const Lines trace = harness::trace();
        for (const auto &[line, next] : c.sequence) EXPECT_EQ(next, line_after(trace, line)) << c.name << ": " << line;
        EXPECT_TRUE(fake::calls_starting("instdb_add").empty()) << c.name;
        EXPECT_TRUE(fake::calls_starting("instdb_set_type").empty()) << c.name;
        EXPECT_TRUE(fake::calls_starting("instdb_set_parent").empty()) << c.name;
        EXPECT_TRUE(fake::calls_starting("instdb_set_data").empty()) << c.name;
        EXPECT_EQ(1u, fake::created().size()) << c.name;
        expect_clean(c.name);
    }
}

// A getter that throws ends the reading at once: nothing after it is called
// or set, and the exception reaches the caller.
TEST_F(Reader, GetterThatThrowsEndsTheReading) {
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
        Frame frame;
        fake::reset();
        harness::clear_trace();
        jobject description = make(RECORDING_DESCRIPTION, "org.quarn.x", 4, "9");
        option(description, "failIn", c.getter);
        EXPECT_EQ(JNI_FALSE, read(description)) << c.getter;
        EXPECT_PENDING(ILLEGAL_STATE, std::string(c.getter) + " fails");
        const Lines calls = calls_of(description);
        EXPECT_EQ(c.getter, calls.empty() ? "(none)" : calls.back()) << c.getter;
        EXPECT_EQ(c.last_line, harness::trace().back()) << c.getter;
        EXPECT_EQ(c.setters, fake::calls_starting("instdb_set_")) << c.getter;
        EXPECT_TRUE(fake::calls_starting("instdb_register").empty()) << c.getter;
        expect_clean(c.getter);
    }
}

// A setter that refuses, or a copy that cannot be made, raises "Could not
// copy string"; the value never reaches the setter as null.
TEST_F(Reader, StringThatCannotBeStoredRaisesCouldNotCopyString) {
    struct Case {
        const char *name;
        const char *refusing_setter;  // or null
        const char *uncopyable_text;  // or null
        Lines getters;                // every getter called
        Lines setters;                // every instdb_set_ call made
        std::size_t copies;           // strings copied for those setters, each freed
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
        Frame frame;
        fake::reset();
        harness::clear_trace();
        if (c.refusing_setter != nullptr) fake::script().refusing_setters.insert(c.refusing_setter);
        if (c.uncopyable_text != nullptr) fake::fail_strdup_of(std::string(c.uncopyable_text));
        jobject description = make(RECORDING_DESCRIPTION, "org.quarn.x", 4, "9");
        set(description, "setUniqueName", "quarn-x");
        set(description, "setVendor", "Quarn");

        EXPECT_EQ(JNI_FALSE, read(description)) << c.name;
        EXPECT_PENDING(REGISTRY_ERROR, "Could not copy string");
        EXPECT_EQ("_jstring_to_component: error copying string to component", harness::trace().back()) << c.name;
        EXPECT_EQ(c.getters, calls_of(description)) << c.name;
        EXPECT_EQ(c.setters, fake::calls_starting("instdb_set_")) << c.name;
        EXPECT_EQ(c.copies, fake::bridge_copies()) << c.name;
        expect_clean(c.name);
    }
}

TEST_F(Reader, DisplayNameFailingForTheSecondLanguageStopsBeforeTheThird) {
    jobject description = make(RECORDING_DESCRIPTION, "org.quarn.x", 1, "1");
    set_display_name(description, "en", "Editor");
    set_display_name(description, "de", "Bearbeiter");
    set_display_name(description, "fr", "Editeur");
    option(description, "failForLanguage", "de");

    EXPECT_EQ(JNI_FALSE, read(description));
    EXPECT_PENDING(ILLEGAL_STATE, "getDisplayName fails for de");
    EXPECT_EQ(Lines{"instdb_add_display_name(#1, \"en\", \"Editor\")"}, fake::calls_starting("instdb_add_display_name"));
    const Lines calls = calls_of(description);
    EXPECT_EQ("getDisplayName(de)", calls.back());
    EXPECT_FALSE(contains(calls, "getDisplayName(fr)"));
    EXPECT_EQ("fillcomponent:getDisplayName(ForLanguage)", harness::trace().back());
}

TEST_F(Reader, TypeNamesMapToTypeNumbers) {
    struct Case {
        const char *name;
        int number;
    } cases[] = {{"product", INSTDB_TYPE_PRODUCT},  {"feature", INSTDB_TYPE_FEATURE},
                 {"component", INSTDB_TYPE_COMPONENT}, {"", INSTDB_TYPE_COMPONENT},
                 {"Product", INSTDB_TYPE_COMPONENT}, {"products", INSTDB_TYPE_COMPONENT}};
    for (const Case &c : cases) {
        Frame frame;
        fake::reset();
        harness::clear_trace();
        jobject description = make(DESCRIPTION, "org.quarn.x", 1, "1");
        set_type(description, c.name);
        EXPECT_EQ(JNI_TRUE, read(description)) << c.name;
        EXPECT_NO_PENDING();
        EXPECT_EQ(Lines{"instdb_set_type(#1, " + std::to_string(c.number) + ")"}, fake::calls_starting("instdb_set_type"))
            << "'" << c.name << "'";
        EXPECT_TRUE(contains(harness::trace(), std::string("fillcomponent:getComponentType: type: ") + c.name)) << c.name;
        expect_clean(c.name);
    }
}

// Values the record cannot take as they are raise RegistryError instead of
// being dropped or stored as something else.
TEST_F(Reader, UnusableTypesAndDataRaiseRegistryError) {
    struct Case {
        const char *name;
        void (*arrange)(jobject description);
        const char *message;
        const char *untouched_operation;
    } cases[] = {
        {"type without a name", [](jobject d) { set_type(d, nullptr); }, "_jtype_to_component: component type has no name",
         "instdb_set_type"},
        {"key that is not a String",
         [](jobject d) {
             table_put(data_of(d), integer(7), harness::jstr("seven"));
         },
         "_japp_to_component: application data key is not a String", "instdb_set_data"},
        {"value that is not a String",
         [](jobject d) {
             table_put(data_of(d), harness::jstr("seven"), integer(7));
         },
         "_japp_to_component: application data value is not a String", "instdb_set_data"},
        {"table without key enumeration",
         [](jobject d) {
             jobject table = harness::new_object("com/quarn/swinv/testing/KeylessTable", "()V");
             settle("new KeylessTable");
             drop(harness::call_object(d, "answerData",
                                       "(Ljava/util/Hashtable;)Lcom/quarn/swinv/testing/RecordingDescription;", table));
             settle("answerData");
         },
         "_japp_to_component: application data gave no key enumeration", "instdb_set_data"},
    };
    for (const Case &c : cases) {
        Frame frame;
        fake::reset();
        jobject description = make(RECORDING_DESCRIPTION, "org.quarn.x", 1, "1");
        c.arrange(description);
        EXPECT_EQ(JNI_FALSE, read(description)) << c.name;
        EXPECT_PENDING(REGISTRY_ERROR, c.message);
        EXPECT_TRUE(fake::calls_starting(c.untouched_operation).empty()) << c.name;
        EXPECT_TRUE(fake::registered().empty()) << c.name;
        expect_clean(c.name);
    }
}

// ---------------------------------------------------------------------------
// Related components

TEST_F(Reader, ParentIsReadAsFarAsItsKindGoes) {
    // No parent: no member record, no set_parent.
    jobject orphan = make(DESCRIPTION, "org.quarn.orphan", 1, "1");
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
    ASSERT_TRUE(r.parent && r.parent->parent);
    EXPECT_EQ("feature", r.parent->unique_name.value_or("-"));
    EXPECT_EQ("org.quarn.product", r.parent->parent->id.value_or("-"));
    EXPECT_EQ("Quarn", r.parent->parent->vendor.value_or("-"));
    EXPECT_EQ(3u, fake::created().size());
}

TEST_F(Reader, ChildrenAreAddedInArrayOrder) {
    jobject description = make(DESCRIPTION, "org.quarn.suite", 1, "1");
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
        if (line.rfind("fillchild:", 0) == 0) working.push_back(line);
    }
    EXPECT_EQ((Lines{"fillchild: working on child 0", "fillchild: working on child 1", "fillchild: working on child 2"}),
              working);
    const fake::Record r = read_record();
    ASSERT_EQ(3u, r.children.size());
    EXPECT_EQ("org.quarn.a", r.children[0].id.value_or("-"));
    EXPECT_EQ("org.quarn.b", r.children[1].id.value_or("-"));
    EXPECT_EQ("b", r.children[1].unique_name.value_or("-"));
    EXPECT_EQ("org.quarn.c", r.children[2].id.value_or("-"));
    EXPECT_EQ((Lines{"instdb_add_child_component(#1, #2)", "instdb_add_child_component(#1, #3)",
                     "instdb_add_child_component(#1, #4)"}),
              fake::calls_starting("instdb_add_child_component"));
}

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
    EXPECT_EQ((Lines{"instdb_free_component(#2)", "instdb_free_component(#3)", "instdb_free_component(#1)"}),
              fake::calls_starting("instdb_free_component"));
    EXPECT_EQ("fillchild: working on child 2", harness::trace().back());
}

TEST_F(Reader, RequiredAndDependentComponentsAreAddedInVectorOrder) {
    jobject description = make(RECORDING_DESCRIPTION, "org.quarn.app", 1, "1");
    option(description, "nullFrom", "getRequiredComponents");
    jobject first = make(REFERENCE, "org.quarn.plugin1", 1, "1");
    jobject second = make(DESCRIPTION, "org.quarn.plugin2", 2, "1");
    add_dependent(description, first);
    add_dependent(description, second);

    EXPECT_EQ(JNI_TRUE, read(description));
    EXPECT_NO_PENDING();
    const Lines trace = harness::trace();
    EXPECT_EQ("jdependencies: getDependentomponents", line_after(trace, "jdependencies: getReqdComponents: got required"));
    EXPECT_EQ("jdependencies:got size: 2", line_after(trace, "jdependencies:getting size"));
    const std::string record = "0x" + hex(1);
    EXPECT_TRUE(contains(trace, "jdependencies: adding component 0x" + hex(2) + " as dependent to component " + record));
    EXPECT_TRUE(contains(trace, "jdependencies: adding component 0x" + hex(3) + " as dependent to component " + record));
    const fake::Record r = read_record();
    EXPECT_TRUE(r.required.empty());
    ASSERT_EQ(2u, r.dependent.size());
    EXPECT_EQ("org.quarn.plugin1", r.dependent[0].id.value_or("-"));
    EXPECT_EQ("org.quarn.plugin2", r.dependent[1].id.value_or("-"));
}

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
    EXPECT_EQ((Lines{"jdependencies: adding component 0x" + hex(2) + " as required to component 0x" + hex(1),
                     "jdependencies:elementAt"}),
              Lines(trace.end() - 2, trace.end()));
}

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
        Frame frame;
        fake::reset();
        fake::script().create_fails_at = 2; // the first member record
        jobject description = make(DESCRIPTION, "org.quarn.app", 1, "1");
        jobject related = make(RECORDING_REFERENCE, "org.quarn.lib", 1, "1");
        c.relate(description, related);
        EXPECT_EQ(JNI_FALSE, read(description)) << c.relation;
        EXPECT_PENDING(REGISTRY_ERROR, c.message);
        EXPECT_TRUE(calls_of(related).empty()) << c.relation;
        EXPECT_TRUE(fake::calls_starting(c.hand_over).empty()) << c.relation;
        EXPECT_EQ(1u, fake::created().size()) << c.relation;
        expect_clean(c.relation);
    }
}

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
        Frame frame;
        fake::reset();
        jobject impostor = harness::new_object("com/quarn/swinv/testing/Impostor", "()V");
        settle("new Impostor");
        jobject read_object = impostor;
        if (c.vector_getter != nullptr) {
            read_object = make(DESCRIPTION, "org.quarn.app", 1, "1");
            jobject vector = harness::call_object(read_object, c.vector_getter, "()Ljava/util/Vector;");
            settle(c.vector_getter);
            vector_add(vector, impostor);
        }
        EXPECT_EQ(JNI_FALSE, read(read_object)) << c.place;
        EXPECT_PENDING(REGISTRY_ERROR, "instdb_jni_fill_component: not a ComponentReference");
        EXPECT_TRUE(calls_of(impostor).empty()) << c.place;
        // Like a null element, the member record is still handed over, empty.
        if (c.hand_over != nullptr) {
            EXPECT_EQ(Lines{c.hand_over}, fake::calls_starting("instdb_add_")) << c.place;
            EXPECT_FALSE(fake::created().at(1).id) << c.place;
        }
        expect_clean(c.place);
    }
}

TEST_F(Reader, RelationsLeadingBackToADescriptionBeingReadEndInRegistryError) {
    struct Case {
        const char *shape;
        void (*arrange)(jobject description);
    } cases[] = {
        {"child whose parent is the description",
         [](jobject d) {
             jobject child = make(DESCRIPTION, "org.quarn.child", 1, "1");
             set_parent(child, d);
             add_child(d, child);
         }},
        {"description requiring itself", [](jobject d) { add_required(d, d); }},
        {"parent depending on the description",
         [](jobject d) {
             jobject parent = make(DESCRIPTION, "org.quarn.parent", 1, "1");
             add_dependent(parent, d);
             set_parent(d, parent);
         }},
    };
    for (const Case &c : cases) {
        Frame frame;
        fake::reset();
        jobject description = make(DESCRIPTION, "org.quarn.app", 1, "1");
        c.arrange(description);
        EXPECT_EQ(JNI_FALSE, read(description)) << c.shape;
        EXPECT_PENDING(REGISTRY_ERROR, "instdb_jni_fill_component: related components lead back to a description being read");
        EXPECT_TRUE(fake::registered().empty()) << c.shape;
        expect_clean(c.shape);
    }

    // The same description twice, but never inside itself, is no cycle.
    fake::reset();
    jobject description = make(DESCRIPTION, "org.quarn.app", 1, "1");
    jobject shared = make(DESCRIPTION, "org.quarn.shared", 1, "1");
    set(shared, "setUniqueName", "shared");
    add_child(description, shared);
    add_required(description, shared);
    EXPECT_EQ(JNI_TRUE, read(description));
    EXPECT_NO_PENDING();
    EXPECT_EQ("shared", read_record().children.at(0).unique_name.value_or("-"));
    EXPECT_EQ("shared", read_record().required.at(0).unique_name.value_or("-"));
}

TEST_F(Reader, NestingIsBoundedAtSixtyFourDescriptions) {
    // A chain of descriptions, each requiring the next: two local references
    // per level while it is read, more than one frame could hold.
    auto chain = [](int length) {
        jobject outermost = make(DESCRIPTION, "org.quarn.level", length, "1");
        for (int level = length - 1; level >= 1; --level) {
            jobject next = make(DESCRIPTION, "org.quarn.level", level, "1");
            add_required(next, outermost);
            drop(outermost);
            outermost = next;
        }
        return outermost;
    };

    EXPECT_EQ(JNI_TRUE, read(chain(64)));
    EXPECT_NO_PENDING();
    int depth = 1;
    for (const fake::Record *r = &fake::registered().at(0); !r->required.empty(); r = &r->required[0]) ++depth;
    EXPECT_EQ(64, depth);
    expect_clean("64 levels");

    fake::reset();
    EXPECT_EQ(JNI_FALSE, read(chain(65)));
    EXPECT_PENDING(REGISTRY_ERROR, "instdb_jni_fill_component: related descriptions nested deeper than 64");
    EXPECT_TRUE(fake::registered().empty());
}

} // namespace
