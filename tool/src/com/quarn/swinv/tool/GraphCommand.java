// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import com.quarn.swinv.core.RegistryNotAvailableException;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import picocli.CommandLine.Command;
import picocli.CommandLine.Parameters;

/**
 * {@code graph [ID]}: the relations of one component, or of all, as a
 * Graphviz DOT digraph. A node is a registered component ({@code ID/INSTANCE});
 * a reference that names nothing registered is a red dashed node of its own,
 * reached by a red dashed edge.
 */
@Command(name = "graph", mixinStandardHelpOptions = true, versionProvider = VersionProvider.class,
        description = {"Writes the components' relations as a Graphviz graph.",
            "The relations (parent, child, requires, dependent) of the components with that ID, or of all, as"
                + " a Graphviz DOT digraph; missing components and the links to them are red and dashed. A user's"
                + " two registries are a cluster each, references resolved within their own."
                + " Render with: swinv graph | dot -Tsvg > graph.svg"})
final class GraphCommand extends RegistryCommand {

    @Parameters(index = "0", arity = "0..1", paramLabel = "ID", description = "only the components with this ID")
    String id;

    @Override
    boolean readsEveryRegistry() {
        return true;
    }

    /**
     * Each registry of the user as a cluster of its own, labelled with its
     * name: its components, their references resolved in that registry.
     */
    @Override
    int runEvery(Streams streams) throws RegistryNotAvailableException {
        Listings listings = readEvery(streams);
        StringBuilder dot = new StringBuilder(HEADER);
        StringBuilder edges = new StringBuilder();
        boolean any = false;
        for (Map.Entry<String, List<ComponentDescription>> registry : listings.byRegistry.entrySet()) {
            String name = registry.getKey();
            StringBuilder nodes = new StringBuilder();
            if (draw(registry.getValue(), name + ":", "    ", nodes, edges) && nodes.length() > 0) {
                any = true;
                dot.append("  subgraph ").append(quote("cluster_" + name)).append(" {\n    label=").append(quote(name))
                        .append(";\n").append(nodes).append("  }\n");
            }
        }
        if (id != null && !any) {
            streams.complain("not found: " + TextFormat.value(id));
            return listings.status != Swinv.EXIT_OK ? listings.status : Swinv.EXIT_FAILED;
        }
        streams.out().println(dot.append(edges).append("}"));
        return listings.status;
    }

    @Override
    int run(Streams streams) throws RegistryNotAvailableException {
        StringBuilder nodes = new StringBuilder();
        StringBuilder edges = new StringBuilder();
        if (!draw(Components.registered(null), "", "  ", nodes, edges) && id != null) {
            streams.complain("not found: " + TextFormat.value(id));
            return Swinv.EXIT_FAILED;
        }
        streams.out().println(new StringBuilder(HEADER).append(nodes).append(edges).append("}"));
        return Swinv.EXIT_OK;
    }

    private static final String HEADER = "digraph swinv {\n  node [shape=box];\n";

    /**
     * Draws one registry's components: with an ID, its nodes and every edge
     * that starts or ends there.
     *
     * @param prefix before each node's name, which keeps one registry's apart from another's
     * @param indent before each node's line
     * @return false when an ID was given and no component has it
     */
    private boolean draw(List<ComponentDescription> all, String prefix, String indent, StringBuilder nodeLines,
            StringBuilder edgeLines) {
        Components.Index index = new Components.Index(all);
        List<ComponentDescription> shown = id == null ? all : index.withId(id);
        if (id != null && shown.isEmpty()) {
            return false;
        }
        Map<String, String> nodes = new LinkedHashMap<>();
        List<String[]> edges = new ArrayList<>();
        for (ComponentDescription component : all) {
            String self = node(component, index, nodes, prefix);
            if (component.getParent() != null) {
                edges.add(new String[] {self, node(component.getParent(), index, nodes, prefix), "parent"});
            }
            for (ComponentReference child : component.getChildren()) {
                edges.add(new String[] {self, node(child, index, nodes, prefix), "child"});
            }
            for (ComponentReference required : component.getRequiredComponents()) {
                edges.add(new String[] {self, node(required, index, nodes, prefix), "requires"});
            }
            // A dependent requires this one: the edge points the way "requires" does.
            for (ComponentReference dependent : component.getDependentComponents()) {
                edges.add(new String[] {node(dependent, index, nodes, prefix), self, "dependent"});
            }
        }
        Set<String> kept = new LinkedHashSet<>();
        for (ComponentDescription component : shown) {
            kept.add(prefix + component.getID() + "/" + component.getInstance());
        }
        Set<String> keptEdges = new LinkedHashSet<>();
        Set<String> ends = new LinkedHashSet<>(kept);
        for (String[] edge : edges) {
            if (id == null || kept.contains(edge[0]) || kept.contains(edge[1])) {
                ends.add(edge[0]);
                ends.add(edge[1]);
                keptEdges.add(edge(edge[0], edge[1], edge[2], nodes));
            }
        }
        if (id == null) {
            ends.addAll(nodes.keySet());
        }
        for (String node : ends) {
            nodeLines.append(indent).append(quote(node)).append(" [").append(nodes.get(node)).append("];\n");
        }
        for (String edge : keptEdges) {
            edgeLines.append("  ").append(edge).append(";\n");
        }
        return true;
    }

    private static final String MISSING = "color=red, fontcolor=red, style=dashed";

    /** The node of a reference: the registered component it names, else a missing node of its own. */
    private static String node(ComponentReference reference, Components.Index index,
            Map<String, String> nodes, String prefix) {
        ComponentDescription found = index.resolve(reference).orElse(null);
        if (found != null) {
            String name = prefix + found.getID() + "/" + found.getInstance();
            String version = found.getVersion() == null ? "" : "\\n" + escape(TextFormat.value(found.getVersion()));
            nodes.putIfAbsent(name, "label=" + quoteRaw(escape(TextFormat.value(found.getID())) + "/"
                    + found.getInstance() + version));
            return name;
        }
        String name = prefix + "missing:" + TextFormat.reference(reference);
        nodes.putIfAbsent(name, "label=" + quoteRaw(escape(TextFormat.reference(reference)) + "\\n(missing)") + ", "
                + MISSING);
        return name;
    }

    /** An edge, marked broken when either end is a missing node (told by its attributes, not its name). */
    private static String edge(String from, String to, String relation, Map<String, String> nodes) {
        boolean broken = nodes.get(from).endsWith(MISSING) || nodes.get(to).endsWith(MISSING);
        return quote(from) + " -> " + quote(to) + " [label=" + quote(relation) + (broken ? ", " + MISSING : "")
                + "]";
    }

    /** A DOT string of plain text, its control characters escaped as everywhere in the tool's output. */
    private static String quote(String text) {
        return quoteRaw(escape(TextFormat.value(text)));
    }

    private static String quoteRaw(String escaped) {
        return "\"" + escaped + "\"";
    }

    /** Backslash and quote escaped, so no value ends a DOT string or starts an escape. */
    private static String escape(String text) {
        return text.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n").replace("\r", "\\r");
    }
}
