// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.google.gson.JsonParseException;
import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.ComponentType;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Option;

/**
 * {@code register --id ID [...]} or {@code register --json FILE}: builds a
 * description from the options, or reads the JSON object that {@code show
 * --json} writes, and records it in the registry. Registering an identity
 * (ID and instance) that is registered already replaces it.
 */
@Command(name = "register",
        description = {"Records a component in the registry.",
            "Records a component from the options, or from the JSON object that show --json writes (--json);"
                + " a registered ID and instance is replaced. REF is ID[:INSTANCE[:VERSION]]; a missing or 0"
                + " instance means any instance, and the version is the rest of the text (pkg:0:1:2.3-4 names"
                + " version 1:2.3-4)."})
final class RegisterCommand extends RegistryCommand {

    @Mixin
    HelpOption help;

    /** The instance of a component registered without {@code --instance}. */
    static final int DEFAULT_INSTANCE = 1;

    @Option(names = "--json", paramLabel = "FILE", description = "read the component from this JSON file (- for stdin)")
    String jsonFile;

    @Option(names = "--id", paramLabel = "ID", description = "the component's ID (required without --json)")
    String id;

    @Option(names = "--instance", paramLabel = "N", converter = Identity.InstanceConverter.class,
            description = "instance number, 1 or more (default 1)")
    Integer instance;

    @Option(names = "--version", paramLabel = "V", description = "the version")
    String version;

    @Option(names = "--unique-name", paramLabel = "U", description = "the unique name")
    String uniqueName;

    @Option(names = "--type", paramLabel = "TYPE", completionCandidates = ComponentTypes.Candidates.class,
            description = "${COMPLETION-CANDIDATES}; the registry stores component when not given")
    String type;

    @Option(names = "--location", paramLabel = "L", description = "where it is installed")
    String location;

    @Option(names = "--uninstaller", paramLabel = "U", description = "the program that removes it")
    String uninstaller;

    @Option(names = "--vendor", paramLabel = "V", description = "who made it")
    String vendor;

    @Option(names = "--name", paramLabel = "LANG=TEXT", description = "a display name; repeat for more languages")
    List<String> names = new ArrayList<>();

    @Option(names = "--parent", paramLabel = "REF", description = "the parent")
    String parent;

    @Option(names = "--child", paramLabel = "REF", description = "a child; repeatable")
    List<String> children = new ArrayList<>();

    @Option(names = "--requires", paramLabel = "REF", description = "a required component; repeatable")
    List<String> required = new ArrayList<>();

    @Option(names = "--dependent", paramLabel = "REF", description = "a dependent component; repeatable")
    List<String> dependents = new ArrayList<>();

    @Option(names = "--compatible", paramLabel = "VERSION", description = "a compatible version; repeatable")
    List<String> compatible = new ArrayList<>();

    @Option(names = "--data", paramLabel = "KEY=VALUE", description = "a data pair; repeatable")
    List<String> data = new ArrayList<>();

    private ComponentDescription component;

    @Override
    boolean writes() {
        return true;
    }

    @Override
    void validate() {
        if (jsonFile != null) {
            if (jsonFile.isEmpty()) {
                throw usage("--json: no file given");
            }
            if (id != null || instance != null || version != null || uniqueName != null || type != null
                    || location != null || uninstaller != null || vendor != null || parent != null
                    || !names.isEmpty() || !children.isEmpty() || !required.isEmpty() || !dependents.isEmpty()
                    || !compatible.isEmpty() || !data.isEmpty()) {
                throw usage("--json takes the whole component; give no other component option");
            }
            return;
        }
        if (id == null || id.isEmpty()) {
            throw usage("no component ID given (--id)");
        }
        component = new ComponentDescription(id, instance == null ? DEFAULT_INSTANCE : instance, version);
        component.setUniqueName(uniqueName);
        if (type != null) {
            ComponentType named = ComponentTypes.named(type);
            if (named == null) {
                throw usage("--type: " + ComponentTypes.refusal(type));
            }
            component.setComponentType(named);
        }
        component.setLocation(location);
        component.setUninstaller(uninstaller);
        component.setVendor(vendor);
        for (String name : names) {
            String[] pair = pair("--name", "LANG=TEXT", name);
            component.setDisplayName(pair[0], pair[1]);
        }
        if (parent != null) {
            component.setParent(reference("--parent", parent));
        }
        for (String child : children) {
            component.addChild(reference("--child", child));
        }
        for (String reference : required) {
            component.addRequiredComponent(reference("--requires", reference));
        }
        for (String reference : dependents) {
            component.addDependentComponent(reference("--dependent", reference));
        }
        for (String compatibleVersion : compatible) {
            component.addCompatibleVersion(compatibleVersion);
        }
        for (String pair : data) {
            String[] split = pair("--data", "KEY=VALUE", pair);
            component.setData(split[0], split[1]);
        }
    }

    @Override
    Integer prepare(Streams streams) {
        if (jsonFile != null) {
            try {
                component = ComponentJson.read(readJson());
            } catch (IOException e) {
                streams.complain("register: cannot read " + TextFormat.value(jsonFile) + ": " + IoReason.of(e));
                return Swinv.EXIT_USAGE;
            } catch (JsonParseException e) {
                streams.complain("register: " + TextFormat.value(jsonFile) + ": not a component: "
                        + TextFormat.value(e.getMessage()));
                return Swinv.EXIT_USAGE;
            }
        }
        return null;
    }

    @Override
    int run(Streams streams) throws RegistryNotAvailableException {
        if (!BrindleRegistry.registerComponent(component)) {
            throw Outcome.refused("register " + TextFormat.reference(component));
        }
        streams.out().println("registered: " + TextFormat.reference(component));
        return Swinv.EXIT_OK;
    }

    /** The JSON text, which is UTF-8 whatever the locale; anything else is refused, not mangled. */
    private String readJson() throws IOException {
        byte[] bytes = jsonFile.equals("-") ? System.in.readAllBytes() : Files.readAllBytes(Path.of(jsonFile));
        try {
            return StandardCharsets.UTF_8.newDecoder().onMalformedInput(CodingErrorAction.REPORT)
                    .onUnmappableCharacter(CodingErrorAction.REPORT)
                    .decode(ByteBuffer.wrap(bytes)).toString();
        } catch (CharacterCodingException e) {
            throw new IOException("not UTF-8 text", e);
        }
    }

    /** {@code KEY=VALUE}, split at the first {@code =}; the key may not be empty. */
    private String[] pair(String option, String shape, String text) {
        int equals = text.indexOf('=');
        if (equals <= 0) {
            throw usage(option + ": expected " + shape + ": " + text);
        }
        return new String[] {text.substring(0, equals), text.substring(equals + 1)};
    }

    /**
     * {@code ID[:INSTANCE[:VERSION]]}. The version is the rest of the text, so
     * it may hold colons itself (an epoch, say); a missing or empty instance
     * is 0, which stands for any instance.
     */
    private ComponentReference reference(String option, String text) {
        String[] parts = text.split(":", 3);
        if (parts[0].isEmpty()) {
            throw usage(option + ": no component ID in " + text);
        }
        int referenced = 0;
        if (parts.length > 1 && !parts[1].isEmpty()) {
            try {
                referenced = Integer.parseInt(parts[1]);
            } catch (NumberFormatException e) {
                throw usage(option + ": instance is not a number: " + text);
            }
            if (referenced < 0) {
                throw usage(option + ": instance below 0: " + text);
            }
        }
        String referencedVersion = parts.length > 2 && !parts[2].isEmpty() ? parts[2] : null;
        return new ComponentReference(parts[0], referenced, referencedVersion);
    }
}
