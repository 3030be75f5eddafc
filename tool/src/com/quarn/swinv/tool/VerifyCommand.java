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
                + " One line per problem: COMPONENT PROBLEM DETAIL; exit status 1 when there is any."})
final class VerifyCommand extends RegistryCommand {

    @Parameters(arity = "0..*", paramLabel = "ID", description = "only the components with these IDs")
    List<String> ids = new ArrayList<>();

    @Option(names = "--json", description = "a JSON array of problems: component, problem, detail")
    boolean json;

    /** One thing the registry claims that does not hold. */
    record Problem(ComponentReference component, String problem, String detail) {
    }

    @Override
    int run(Streams streams) throws RegistryNotAvailableException {
        List<ComponentDescription> all = Components.registered(null);
        Components.Index index = new Components.Index(all);
        List<ComponentDescription> checked = new ArrayList<>();
        int status = Swinv.EXIT_OK;
        if (ids.isEmpty()) {
            checked.addAll(all);
        }
        // An ID named twice is checked once.
        for (String id : new LinkedHashSet<>(ids)) {
            List<ComponentDescription> found = index.withId(id);
            if (found.isEmpty()) {
                streams.complain("not found: " + TextFormat.value(id));
                status = Swinv.EXIT_FAILED;
            }
            checked.addAll(found);
        }
        List<Problem> problems = new ArrayList<>();
        for (ComponentDescription component : checked) {
            problems.addAll(check(component, index));
        }
        if (json) {
            List<Map<String, Object>> list = new ArrayList<>();
            for (Problem problem : problems) {
                Map<String, Object> object = new LinkedHashMap<>();
                object.put("component", ComponentJson.Reference.of(problem.component()));
                object.put("problem", problem.problem());
                object.put("detail", problem.detail());
                list.add(object);
            }
            streams.out().println(ComponentJson.toJson(list));
        } else {
            for (Problem problem : problems) {
                streams.out().println(TextFormat.reference(problem.component()) + " " + problem.problem() + " "
                        + TextFormat.value(problem.detail()));
            }
        }
        return problems.isEmpty() ? status : Swinv.EXIT_FAILED;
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
