// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

/**
 * {@code verify [ID...]}: checks what the registry claims against the disk,
 * as {@code rpm -V} does: one line per problem, exit status 1 when there is
 * any.
 */
@Command(name = "verify", mixinStandardHelpOptions = true, versionProvider = VersionProvider.class,
        description = {"Checks what the registry claims against the disk.",
            "Checks each registered component (or those with the IDs given): its location exists, its"
                + " uninstaller exists and is executable, its parent and required components are registered."
                + " One line per problem: COMPONENT PROBLEM DETAIL (REGISTRY COMPONENT PROBLEM DETAIL when a"
                + " user's two registries are checked, each on its own); exit status 1 when there is any."})
final class VerifyCommand extends RegistryCommand {

    @Parameters(arity = "0..*", paramLabel = "ID", description = "only the components with these IDs")
    List<String> ids = new ArrayList<>();

    @Option(names = "--json", description = "a JSON array of problems: component, problem, detail (and registry, for a user's two)")
    boolean json;

    /** One thing the registry claims that does not hold. */
    record Problem(ComponentReference component, String problem, String detail) {
    }

    @Override
    boolean readsEveryRegistry() {
        return true;
    }

    /**
     * Each registry of the user checked on its own: a reference is looked
     * for in the registry that holds the component, as the library marks it
     * broken; each problem's line starts with the registry's name.
     */
    @Override
    int runEvery(Streams streams) throws RegistryNotAvailableException {
        Listings listings = readEvery(streams);
        int status = verify(streams, listings.byRegistry, true);
        return listings.status != Swinv.EXIT_OK ? listings.status : status;
    }

    @Override
    int run(Streams streams) throws RegistryNotAvailableException {
        Map<String, List<ComponentDescription>> one = new LinkedHashMap<>();
        one.put(null, Components.registered(null));
        return verify(streams, one, false);
    }

    /**
     * @param byRegistry the listing of each registry checked, by name (null
     *                   for the one root of a plain run)
     * @param named      whether lines and objects name their registry
     */
    private int verify(Streams streams, Map<String, List<ComponentDescription>> byRegistry, boolean named) {
        int status = Swinv.EXIT_OK;
        Map<String, List<Problem>> found = new LinkedHashMap<>();
        Map<String, List<ComponentDescription>> checked = new LinkedHashMap<>();
        Map<String, Components.Index> indexes = new LinkedHashMap<>();
        for (Map.Entry<String, List<ComponentDescription>> registry : byRegistry.entrySet()) {
            indexes.put(registry.getKey(), new Components.Index(registry.getValue()));
            checked.put(registry.getKey(), new ArrayList<>(ids.isEmpty() ? registry.getValue() : List.of()));
        }
        // An ID named twice is checked once.
        for (String id : new LinkedHashSet<>(ids)) {
            boolean any = false;
            for (Map.Entry<String, Components.Index> index : indexes.entrySet()) {
                List<ComponentDescription> withId = index.getValue().withId(id);
                any |= !withId.isEmpty();
                checked.get(index.getKey()).addAll(withId);
            }
            if (!any) {
                streams.complain("not found: " + TextFormat.value(id));
                status = Swinv.EXIT_FAILED;
            }
        }
        boolean none = true;
        for (Map.Entry<String, List<ComponentDescription>> registry : checked.entrySet()) {
            List<Problem> problems = new ArrayList<>();
            for (ComponentDescription component : registry.getValue()) {
                problems.addAll(check(component, indexes.get(registry.getKey())));
            }
            found.put(registry.getKey(), problems);
            none &= problems.isEmpty();
        }
        if (json) {
            List<Map<String, Object>> list = new ArrayList<>();
            for (Map.Entry<String, List<Problem>> registry : found.entrySet()) {
                for (Problem problem : registry.getValue()) {
                    Map<String, Object> object = new LinkedHashMap<>();
                    if (named) {
                        object.put("registry", registry.getKey());
                    }
                    object.put("component", ComponentJson.Reference.of(problem.component()));
                    object.put("problem", problem.problem());
                    object.put("detail", problem.detail());
                    list.add(object);
                }
            }
            ComponentJson.print(streams.out(), list);
        } else {
            for (Map.Entry<String, List<Problem>> registry : found.entrySet()) {
                for (Problem problem : registry.getValue()) {
                    streams.out().println((named ? registry.getKey() + " " : "")
                            + TextFormat.reference(problem.component()) + " " + problem.problem() + " "
                            + TextFormat.value(problem.detail()));
                }
            }
        }
        return none ? status : Swinv.EXIT_FAILED;
    }

    /** Whether the path names something; a path no file system can hold (a NUL in it) names nothing. */
    private static boolean exists(String path) {
        try {
            return Files.exists(Path.of(path));
        } catch (InvalidPathException e) {
            return false;
        }
    }

    static List<Problem> check(ComponentDescription component, Components.Index index) {
        List<Problem> problems = new ArrayList<>();
        String location = component.getLocation();
        if (location != null && !location.isEmpty() && !exists(location)) {
            problems.add(new Problem(component, "location-missing", location));
        }
        String uninstaller = component.getUninstaller();
        if (uninstaller != null && !uninstaller.isEmpty()) {
            if (!exists(uninstaller)) {
                problems.add(new Problem(component, "uninstaller-missing", uninstaller));
            } else if (!Files.isRegularFile(Path.of(uninstaller)) || !Files.isExecutable(Path.of(uninstaller))) {
                problems.add(new Problem(component, "uninstaller-not-executable", uninstaller));
            }
        }
        ComponentReference parent = component.getParent();
        if (parent != null && index.resolve(parent).isEmpty()) {
            problems.add(new Problem(component, "parent-missing", TextFormat.reference(parent)));
        }
        for (ComponentReference required : component.getRequiredComponents()) {
            if (index.resolve(required).isEmpty()) {
                problems.add(new Problem(component, "required-missing", TextFormat.reference(required)));
            }
        }
        return problems;
    }
}
