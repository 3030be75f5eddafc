// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.IOException;
import java.lang.reflect.Field;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collection;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import picocli.CommandLine;
import picocli.CommandLine.Model.ArgSpec;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Model.OptionSpec;
import picocli.CommandLine.Model.PositionalParamSpec;
import picocli.CommandLine.Model.UsageMessageSpec;
import picocli.CommandLine.ParentCommand;
import picocli.CommandLine.Range;

/**
 * Writes, at build time, the Java source of {@link CommandModel}'s
 * implementation: code that builds the very model picocli reads from the
 * commands' annotations, through picocli's programmatic API. Reading
 * annotations costs a run more than the rest of its start (each annotation
 * type is a proxy class generated at run time, which no class-data archive
 * holds); the annotations stay the one description of the commands, and
 * {@link #describe} lets a test hold the two models to each other.
 *
 * <pre>java -cp ... com.quarn.swinv.tool.CommandModelWriter OUT.java</pre>
 */
public final class CommandModelWriter {

    static final String GENERATED = "GeneratedCommandModel";
    /** The table of {@link DirectCommandLine}, a class of its own within the model's, that names no picocli class. */
    static final String GENERATED_TABLE = GENERATED + "$Table";

    private final StringBuilder out = new StringBuilder();
    /** The generated accessors, one case each: target type, field and how to read and write it. */
    private final List<String> getCases = new ArrayList<>();
    private final List<String> setCases = new ArrayList<>();
    private final Map<Field, Integer> fieldIds = new LinkedHashMap<>();
    private int methods;
    private int mixins;
    private int binds;

    private CommandModelWriter() {
    }

    public static void main(String[] args) throws IOException {
        if (args.length != 1) {
            System.err.println("usage: CommandModelWriter OUT.java");
            System.exit(64);
        }
        String source = write(Swinv.reflectedCommandLine(new SwinvCommand()));
        Path target = Path.of(args[0]);
        Files.createDirectories(target.toAbsolutePath().getParent());
        Files.writeString(target, source, StandardCharsets.UTF_8);
    }

    /** The source of the class that builds {@code top}'s model again. */
    static String write(CommandLine top) {
        CommandModelWriter writer = new CommandModelWriter();
        StringBuilder body = new StringBuilder();
        String topMethod = writer.command(top, body, false);
        StringBuilder source = new StringBuilder();
        source.append("// SPDX-License-Identifier: Apache-2.0\n");
        source.append("// Written by CommandModelWriter from the commands' annotations at build time: do not edit.\n");
        source.append("package com.quarn.swinv.tool;\n\n");
        source.append("import picocli.CommandLine;\n");
        source.append("import picocli.CommandLine.Model.CommandSpec;\n");
        source.append("import picocli.CommandLine.Model.IGetter;\n");
        source.append("import picocli.CommandLine.Model.ISetter;\n");
        source.append("import picocli.CommandLine.Model.OptionSpec;\n");
        source.append("import picocli.CommandLine.Model.PositionalParamSpec;\n");
        source.append("import picocli.CommandLine.Range;\n\n");
        source.append("@SuppressWarnings({\"unchecked\", \"rawtypes\"})\n");
        source.append("final class ").append(GENERATED).append(" implements CommandModel {\n\n");
        source.append("    @Override\n");
        source.append("    public CommandLine build(SwinvCommand top, String wanted, boolean others) {\n");
        source.append("        return new CommandLine(").append(topMethod).append("(top, top, wanted, others));\n");
        source.append("    }\n\n");
        List<String> flags = new ArrayList<>();
        List<String> valued = new ArrayList<>();
        List<String> help = new ArrayList<>();
        for (OptionSpec option : top.getCommandSpec().options()) {
            if (option.usageHelp()) {
                help.addAll(Arrays.asList(option.names()));
            }
            Range arity = option.arity();
            List<String> kind = arity.min() == 0 && arity.max() == 0 ? flags
                    : arity.min() == 1 && arity.max() == 1 ? valued : null;
            if (kind != null) {
                kind.addAll(Arrays.asList(option.names()));
            }
        }
        set(source, "subcommands", new ArrayList<>(top.getSubcommands().keySet()));
        set(source, "topFlags", flags);
        set(source, "topOptionsWithValue", valued);
        set(source, "topHelpFlags", help);
        source.append(body);
        source.append("    /** Reads and writes one field of one object, the field told by its number. */\n");
        source.append("    private static final class Bind implements IGetter, ISetter {\n");
        source.append("        private final Object target;\n");
        source.append("        private final int field;\n\n");
        source.append("        Bind(Object target, int field) {\n");
        source.append("            this.target = target;\n");
        source.append("            this.field = field;\n");
        source.append("        }\n\n");
        source.append("        @Override\n");
        source.append("        public <T> T get() {\n");
        source.append("            return (T) Table.read(target, field);\n");
        source.append("        }\n\n");
        source.append("        @Override\n");
        source.append("        public <T> T set(T value) {\n");
        source.append("            T old = get();\n");
        source.append("            Table.write(target, field, value);\n");
        source.append("            return old;\n");
        source.append("        }\n");
        source.append("    }\n\n");
        writer.table(top, source);
        source.append("    /** One slot of an array: the fields of a library's own mixin, which only picocli reads. */\n");
        source.append("    private static final class Slot implements IGetter, ISetter {\n");
        source.append("        private final Object[] values;\n");
        source.append("        private final int slot;\n\n");
        source.append("        Slot(Object[] values, int slot) {\n");
        source.append("            this.values = values;\n");
        source.append("            this.slot = slot;\n");
        source.append("        }\n\n");
        source.append("        @Override\n");
        source.append("        public <T> T get() {\n");
        source.append("            return (T) values[slot];\n");
        source.append("        }\n\n");
        source.append("        @Override\n");
        source.append("        public <T> T set(T value) {\n");
        source.append("            T old = (T) values[slot];\n");
        source.append("            values[slot] = value;\n");
        source.append("            return old;\n");
        source.append("        }\n");
        source.append("    }\n\n");
        source.append("    /** A field this package cannot reach by name (a library's own), written through reflection. */\n");
        source.append("    private static final class Reflected implements IGetter, ISetter {\n");
        source.append("        private final Object target;\n");
        source.append("        private final String name;\n");
        source.append("        private java.lang.reflect.Field field;\n\n");
        source.append("        Reflected(Object target, String name) {\n");
        source.append("            this.target = target;\n");
        source.append("            this.name = name;\n");
        source.append("        }\n\n");
        source.append("        private java.lang.reflect.Field field() throws ReflectiveOperationException {\n");
        source.append("            if (field == null) {\n");
        source.append("                java.lang.reflect.Field found = target.getClass().getDeclaredField(name);\n");
        source.append("                found.setAccessible(true);\n");
        source.append("                field = found;\n");
        source.append("            }\n");
        source.append("            return field;\n");
        source.append("        }\n\n");
        source.append("        @Override\n");
        source.append("        public <T> T get() {\n");
        source.append("            try {\n");
        source.append("                return (T) field().get(target);\n");
        source.append("            } catch (ReflectiveOperationException e) {\n");
        source.append("                throw new IllegalStateException(e);\n");
        source.append("            }\n");
        source.append("        }\n\n");
        source.append("        @Override\n");
        source.append("        public <T> T set(T value) {\n");
        source.append("            try {\n");
        source.append("                T old = (T) field().get(target);\n");
        source.append("                field().set(target, value);\n");
        source.append("                return old;\n");
        source.append("            } catch (ReflectiveOperationException e) {\n");
        source.append("                throw new IllegalStateException(e);\n");
        source.append("            }\n");
        source.append("        }\n");
        source.append("    }\n");
        source.append("}\n");
        return source.toString();
    }

    /**
     * Writes the table of {@link DirectCommandLine}: for each command, the
     * code that makes its object as the model's code does, and each of its
     * arguments, with the field the model's setter fills; an argument the
     * direct reading cannot read exactly as picocli does is marked so, and a
     * line that gives it goes to picocli.
     */
    private void table(CommandLine top, StringBuilder source) {
        StringBuilder commands = new StringBuilder();
        StringBuilder cases = new StringBuilder();
        int n = 0;
        for (Map.Entry<String, CommandLine> entry : top.getSubcommands().entrySet()) {
            CommandLine sub = entry.getValue();
            if (!sub.getSubcommands().isEmpty() || !(sub.getCommandSpec().userObject() instanceof RegistryCommand)
                    || !sub.getCommandSpec().parent().equals(top.getCommandSpec())) {
                continue;
            }
            String method = "direct" + n++;
            if (directCommand(sub.getCommandSpec(), method, commands)) {
                cases.append("            case ").append(literal(entry.getKey())).append(": return ").append(method)
                        .append("(top);\n");
            }
        }
        source.append("    /** What DirectCommandLine reads: no picocli class is named here, so none is loaded through it. */\n");
        source.append("    static final class Table implements DirectCommandLine.Table {\n\n");
        source.append("        @Override\n");
        source.append("        public java.util.Set<String> commands() {\n");
        source.append("            return java.util.Set.of(").append(literal(top.getSubcommands().keySet().toArray(new String[0]))
                .substring("new String[] {".length()).replace("}", "")).append(");\n");
        source.append("        }\n\n");
        source.append("        @Override\n");
        source.append("        public DirectCommandLine.Arg[] top(SwinvCommand top) {\n");
        source.append("            return new DirectCommandLine.Arg[] {\n");
        for (OptionSpec option : top.getCommandSpec().options()) {
            // Only the options the commands inherit stand on both sides of the command's name.
            boolean inherited = option.scopeType() == CommandLine.ScopeType.INHERIT;
            source.append("                ").append(directArg(option, inherited ? "top" : null)).append(",\n");
        }
        source.append("            };\n");
        source.append("        }\n\n");
        source.append("        @Override\n");
        source.append("        public DirectCommandLine.Command command(String name, SwinvCommand top) {\n");
        source.append("            switch (name) {\n");
        source.append(cases);
        source.append("            default: return null;\n");
        source.append("            }\n");
        source.append("        }\n\n");
        source.append(commands);
        source.append("        @Override\n");
        source.append("        public Object get(Object target, int field) {\n");
        source.append("            return read(target, field);\n");
        source.append("        }\n\n");
        source.append("        @Override\n");
        source.append("        public void set(Object target, int field, Object value) {\n");
        source.append("            write(target, field, value);\n");
        source.append("        }\n\n");
        source.append("        static Object read(Object target, int field) {\n");
        source.append("            switch (field) {\n");
        getCases.forEach(source::append);
        source.append("            default: throw new IllegalStateException(\"no field \" + field);\n");
        source.append("            }\n");
        source.append("        }\n\n");
        source.append("        static void write(Object target, int field, Object value) {\n");
        source.append("            switch (field) {\n");
        setCases.forEach(source::append);
        source.append("            default: throw new IllegalStateException(\"no field \" + field);\n");
        source.append("            }\n");
        source.append("        }\n");
        source.append("    }\n\n");
    }

    /**
     * The method that makes one command's object, its mixins as the model
     * makes them, and its arguments; false when the command cannot be made
     * here (its lines all go to picocli).
     */
    private boolean directCommand(CommandSpec model, String method, StringBuilder out) {
        Class<?> type = model.userObject().getClass();
        if (!reachable(type) || !hasConstructor(type) || Modifier.isAbstract(type.getModifiers())) {
            return false;
        }
        StringBuilder code = new StringBuilder();
        code.append("        /** {@code ").append(model.qualifiedName(" ")).append("}. */\n");
        code.append("        private static DirectCommandLine.Command ").append(method).append("(SwinvCommand top) {\n");
        code.append("            ").append(type.getCanonicalName()).append(" object = new ").append(type.getCanonicalName())
                .append("();\n");
        for (Field field : fieldsOf(type)) {
            if (field.isAnnotationPresent(ParentCommand.class)) {
                if (!field.getType().isAssignableFrom(SwinvCommand.class) || Modifier.isPrivate(field.getModifiers())) {
                    return false;
                }
                code.append("            object.").append(field.getName()).append(" = top;\n");
            }
        }
        // Each mixin as the model holds it: the object its field holds, else a new one put there.
        Map<ArgSpec, String> targets = new IdentityHashMap<>();
        int m = 0;
        for (Map.Entry<String, CommandSpec> mixin : model.mixins().entrySet()) {
            Class<?> mixinType = mixin.getValue().userObject().getClass();
            Field field = null;
            for (Field candidate : fieldsOf(type)) {
                if (candidate.getName().equals(mixin.getKey()) && candidate.getType().isAssignableFrom(mixinType)) {
                    field = candidate;
                }
            }
            String target = null;
            if (field != null && !Modifier.isPrivate(field.getModifiers())) {
                target = "mixin" + m++;
                code.append("            ").append(field.getType().getCanonicalName()).append(' ').append(target)
                        .append(" = object.").append(field.getName()).append(";\n");
                if (!Modifier.isFinal(field.getModifiers())) {
                    code.append("            if (").append(target).append(" == null) {\n");
                    code.append("                ").append(target).append(" = new ").append(constructible(mixinType))
                            .append("();\n");
                    code.append("                object.").append(field.getName()).append(" = ").append(target)
                            .append(";\n");
                    code.append("            }\n");
                }
            }
            for (ArgSpec arg : mixin.getValue().args()) {
                targets.put(arg, target);
            }
        }
        code.append("            return new DirectCommandLine.Command(object, new DirectCommandLine.Arg[] {\n");
        for (ArgSpec arg : model.args()) {
            if (arg.isOption() && ((OptionSpec) arg).inherited()) {
                continue;
            }
            String target = targets.containsKey(arg) ? targets.get(arg) : "object";
            code.append("                ").append(directArg(arg, target)).append(",\n");
        }
        code.append("            });\n");
        code.append("        }\n\n");
        out.append(code);
        return true;
    }

    /** The characters that make a split pattern more than the one character it is. */
    private static final String REGEX_SPECIALS = ".$|()[]{}^?*+\\";

    /** The table's entry for one argument held by the object {@code target} names (null: none this code can reach). */
    private String directArg(ArgSpec arg, String target) {
        String names = arg instanceof OptionSpec option ? literal(option.names()) : "null";
        String picocli = "DirectCommandLine.picocliOnly(" + names + ")";
        Integer field = arg.userObject() instanceof Field f ? fieldIds.get(f) : null;
        // An interactive argument takes no value or an optional one: picocli's, by its arity.
        if (target == null || field == null || arg.defaultValue() != null) {
            return picocli;
        }
        Range arity = arg.arity();
        Class<?> type = arg.type();
        boolean list = List.class.isAssignableFrom(type) && arg.auxiliaryTypes().length == 1
                && arg.auxiliaryTypes()[0] == String.class && arg.converters().length == 0
                && (arg.initialValue() == null || ((List<?>) arg.initialValue()).isEmpty());
        String split = arg.splitRegex() == null || arg.splitRegex().isEmpty() ? null : arg.splitRegex();
        // picocli refuses a split pattern on a single value; only a list's one plain character is read here.
        if (split != null && (split.length() != 1 || REGEX_SPECIALS.indexOf(split.charAt(0)) >= 0)) {
            return picocli;
        }
        if (arg instanceof OptionSpec option) {
            if (option.usageHelp() || option.versionHelp() || isHelp(option) || option.negatable()) {
                return picocli;
            }
            String kind;
            String converter = "null";
            if (arity.min() == 0 && arity.max() == 0) {
                if ((type != boolean.class && type != Boolean.class) || !Boolean.FALSE.equals(arg.initialValue())
                        || arg.converters().length > 0
                        || (option.fallbackValue() != null && !option.fallbackValue().isEmpty())) {
                    return picocli;
                }
                kind = "FLAG";
            } else if (arity.min() == 1 && arity.max() == 1) {
                if (list) {
                    kind = "LIST";
                } else if (type == String.class && arg.converters().length == 0) {
                    kind = "VALUE";
                } else if (arg.converters().length == 1) {
                    DirectCommandLine.ConvertedBy alike = arg.converters()[0].getClass()
                            .getAnnotation(DirectCommandLine.ConvertedBy.class);
                    if (alike == null) {
                        return picocli;
                    }
                    kind = "VALUE";
                    converter = "new " + constructible(alike.value()) + "()";
                } else {
                    return picocli;
                }
            } else {
                return picocli;
            }
            return "DirectCommandLine.option(" + names + ", DirectCommandLine." + kind + ", " + target + ", " + field
                    + ", " + literal(split) + ", " + converter + ", " + option.required() + ")";
        }
        PositionalParamSpec positional = (PositionalParamSpec) arg;
        Range index = positional.index();
        if (arg.converters().length > 0) {
            return picocli;
        }
        if (list && index.max() == Integer.MAX_VALUE && arity.max() == Integer.MAX_VALUE) {
            return "DirectCommandLine.positional(" + index.min() + ", Integer.MAX_VALUE, DirectCommandLine.LIST, " + target
                    + ", " + field + ", " + arity.min() + ")";
        }
        if (type == String.class && index.min() == index.max() && arity.max() == 1) {
            return "DirectCommandLine.positional(" + index.min() + ", " + index.max() + ", DirectCommandLine.VALUE, "
                    + target + ", " + field + ", " + arity.min() + ")";
        }
        return picocli;
    }

    private static void set(StringBuilder source, String method, List<String> names) {
        source.append("    @Override\n");
        source.append("    public java.util.Set<String> ").append(method).append("() {\n");
        source.append("        return java.util.Set.of(").append(literal(names.toArray(new String[0])).substring(
                "new String[] {".length()).replace("}", "")).append(");\n");
        source.append("    }\n\n");
    }

    /**
     * Writes the method that builds one command's model (with its
     * subcommands); returns its name. A shallow one holds only what the
     * parent's help and suggestions read: names, settings and usage texts.
     */
    private String command(CommandLine commandLine, StringBuilder body, boolean shallow) {
        CommandSpec model = commandLine.getCommandSpec();
        Object user = model.userObject();
        Class<?> type = user.getClass();
        String method = "command" + methods++;
        List<String> subcommandMethods = new ArrayList<>();
        for (CommandLine sub : commandLine.getSubcommands().values()) {
            if (sub.getCommandSpec().parent() == model && !subcommandMethods.contains(sub.getCommandName())) {
                subcommandMethods.add(sub.getCommandName());
            }
        }
        // What the writer does not know how to build fails the build, never a run.
        if (!model.argGroups().isEmpty() || !model.unmatchedArgsBindings().isEmpty() || model.defaultValueProvider() != null
                || model.resourceBundleBaseName() != null) {
            throw new IllegalStateException(model.qualifiedName(" ")
                    + ": argument groups, unmatched arguments, default providers and resource bundles are not written yet");
        }
        for (Field field : fieldsOf(type)) {
            if (field.isAnnotationPresent(CommandLine.Spec.class) || field.isAnnotationPresent(CommandLine.Unmatched.class)
                    || field.isAnnotationPresent(CommandLine.ArgGroup.class)) {
                throw new IllegalStateException(field
                        + ": fields given picocli's command model, unmatched arguments or an argument group are not written yet");
            }
        }
        StringBuilder code = new StringBuilder();
        code.append("    /** {@code ").append(model.qualifiedName(" ")).append("}").append(shallow ? ", shallow" : "")
                .append(". */\n");
        code.append("    private static CommandSpec ").append(method)
                .append("(SwinvCommand top, Object parent, String wanted, boolean others) {\n");
        String typeName = reachable(type) ? type.getCanonicalName() : "Object";
        code.append("        ").append(typeName).append(" object = ")
                .append(user instanceof SwinvCommand ? "top" : "new " + constructible(type) + "()").append(";\n");
        for (Field field : fieldsOf(type)) {
            if (field.isAnnotationPresent(ParentCommand.class)) {
                code.append("        object.").append(accessible(field)).append(" = (")
                        .append(field.getType().getCanonicalName()).append(") parent;\n");
            }
        }
        code.append("        CommandSpec model = CommandSpec.wrapWithoutInspection(object);\n");
        commandProperties(model, code);
        usage(model.usageMessage(), "model.usageMessage()", code);
        // Arguments in picocli's order: a mixin's arguments are added together, where its first one stands.
        Map<ArgSpec, String> mixinOf = new IdentityHashMap<>();
        for (Map.Entry<String, CommandSpec> mixin : model.mixins().entrySet()) {
            for (ArgSpec arg : mixin.getValue().args()) {
                mixinOf.put(arg, mixin.getKey());
            }
        }
        List<String> mixinsDone = new ArrayList<>();
        for (ArgSpec arg : model.args()) {
            if (shallow || (arg.isOption() && ((OptionSpec) arg).inherited())) {
                continue;
            }
            String mixin = mixinOf.get(arg);
            if (mixin == null) {
                arg(arg, "object", type, "model", code);
            } else if (!mixinsDone.contains(mixin)) {
                mixinsDone.add(mixin);
                mixin(model, mixin, code);
            }
        }
        for (String mixin : model.mixins().keySet()) {
            if (!shallow && !mixinsDone.contains(mixin)) {
                mixin(model, mixin, code);
            }
        }
        if (shallow && !subcommandMethods.isEmpty()) {
            throw new IllegalStateException(model.qualifiedName(" ") + ": a shallow command has no subcommands");
        }
        for (String name : subcommandMethods) {
            CommandLine sub = commandLine.getSubcommands().get(name);
            String subMethod = command(sub, body, false);
            if (sub.getSubcommands().isEmpty()) {
                String shallowMethod = command(sub, body, true);
                // Only the command the line runs is built in full; the others, when the line may list them, shallow.
                code.append("        if (wanted == null || ").append(literal(name)).append(".equals(wanted)) {\n");
                code.append("            model.addSubcommand(").append(literal(name)).append(", new CommandLine(").append(subMethod)
                        .append("(top, object, null, true)));\n");
                code.append("        } else if (others) {\n");
                code.append("            model.addSubcommand(").append(literal(name)).append(", new CommandLine(")
                        .append(shallowMethod).append("(top, object, null, true)));\n");
                code.append("        }\n");
            } else {
                code.append("        model.addSubcommand(").append(literal(name)).append(", new CommandLine(").append(subMethod)
                        .append("(top, object, null, true)));\n");
            }
        }
        code.append("        return model;\n");
        code.append("    }\n\n");
        body.append(code);
        return method;
    }

    private void mixin(CommandSpec model, String name, StringBuilder code) {
        CommandSpec mixin = model.mixins().get(name);
        Class<?> type = mixin.userObject().getClass();
        Field field = null;
        for (Field candidate : fieldsOf(model.userObject().getClass())) {
            if (candidate.getName().equals(name) && candidate.getType().isAssignableFrom(type)) {
                field = candidate;
            }
        }
        int n = mixins++;
        String object = "mixin" + n;
        String mixinSpec = "mixinSpec" + n;
        boolean own = field != null || (reachable(type) && hasConstructor(type));
        if (field != null) {
            // As picocli does: the object the field holds, else a new one put there.
            code.append("        ").append(field.getType().getCanonicalName()).append(' ').append(object)
                    .append(" = object.").append(accessible(field)).append(";\n");
            if (!Modifier.isFinal(field.getModifiers())) {
                code.append("        if (").append(object).append(" == null) {\n");
                code.append("            ").append(object).append(" = new ").append(constructible(type)).append("();\n");
                code.append("            object.").append(field.getName()).append(" = ").append(object).append(";\n");
                code.append("        }\n");
            }
        } else if (own) {
            code.append("        ").append(type.getCanonicalName()).append(' ').append(object).append(" = new ")
                    .append(constructible(type)).append("();\n");
        } else {
            // A library's own mixin (the standard help options): nothing reads its fields but picocli.
            code.append("        Object[] ").append(object).append(" = new Object[").append(mixin.args().size())
                    .append("];\n");
        }
        code.append("        CommandSpec ").append(mixinSpec).append(" = CommandSpec.wrapWithoutInspection(").append(object)
                .append(");\n");
        usage(mixin.usageMessage(), mixinSpec + ".usageMessage()", code);
        int slot = 0;
        for (ArgSpec arg : mixin.args()) {
            if (own) {
                arg(arg, object, type, mixinSpec, code);
            } else {
                arg(arg, object, slot++, mixinSpec, code);
            }
        }
        code.append("        model.addMixin(").append(literal(name)).append(", ").append(mixinSpec).append(");\n");
    }

    private void commandProperties(CommandSpec model, StringBuilder code) {
        code.append("        model.name(").append(literal(model.name())).append(");\n");
        if (model.aliases().length > 0) {
            code.append("        model.aliases(").append(literal(model.aliases())).append(");\n");
        }
        Object provider = model.versionProvider();
        if (provider == null && model.version().length > 0) {
            code.append("        model.version(").append(literal(model.version())).append(");\n");
        }
        if (provider != null) {
            code.append("        model.versionProvider(new ").append(constructible(provider.getClass())).append("());\n");
        }
        if (model.helpCommand()) {
            code.append("        model.helpCommand(true);\n");
        }
        CommandSpec plain = CommandSpec.create();
        if (model.interpolateVariables() != plain.interpolateVariables()) {
            code.append("        model.interpolateVariables(").append(model.interpolateVariables()).append(");\n");
        }
        if (model.subcommandsRepeatable() != plain.subcommandsRepeatable()) {
            code.append("        model.subcommandsRepeatable(").append(model.subcommandsRepeatable()).append(");\n");
        }
        int[][] exits = {
            {model.exitCodeOnSuccess(), plain.exitCodeOnSuccess()},
            {model.exitCodeOnUsageHelp(), plain.exitCodeOnUsageHelp()},
            {model.exitCodeOnVersionHelp(), plain.exitCodeOnVersionHelp()},
            {model.exitCodeOnInvalidInput(), plain.exitCodeOnInvalidInput()},
            {model.exitCodeOnExecutionException(), plain.exitCodeOnExecutionException()}};
        String[] exitNames = {"exitCodeOnSuccess", "exitCodeOnUsageHelp", "exitCodeOnVersionHelp", "exitCodeOnInvalidInput",
            "exitCodeOnExecutionException"};
        for (int i = 0; i < exits.length; i++) {
            if (exits[i][0] != exits[i][1]) {
                code.append("        model.").append(exitNames[i]).append("(").append(exits[i][0]).append(");\n");
            }
        }
    }

    /** The usage message's settings that differ from a fresh model's. */
    private static void usage(UsageMessageSpec usage, String target, StringBuilder code) {
        UsageMessageSpec plain = CommandSpec.create().usageMessage();
        for (Method getter : UsageMessageSpec.class.getMethods()) {
            if (getter.getParameterCount() != 0 || getter.getDeclaringClass() != UsageMessageSpec.class
                    || Modifier.isStatic(getter.getModifiers()) || SKIPPED.contains(getter.getName())) {
                continue;
            }
            Method setter;
            try {
                setter = UsageMessageSpec.class.getMethod(getter.getName(), getter.getReturnType());
            } catch (NoSuchMethodException e) {
                continue;
            }
            if (setter.getReturnType() != UsageMessageSpec.class) {
                continue;
            }
            Object value = call(getter, usage);
            if (java.util.Objects.deepEquals(value, call(getter, plain))) {
                continue;
            }
            code.append("        ").append(target).append(".").append(getter.getName()).append("(")
                    .append(literal(value)).append(");\n");
        }
    }

    /** Adds to {@code target} an argument held in a field of {@code owner}. */
    private void arg(ArgSpec arg, String owner, Class<?> ownerType, String target, StringBuilder code) {
        Field field = (Field) arg.userObject();
        String bind = "bind" + binds++;
        String initial;
        if (reachable(field.getDeclaringClass()) && !Modifier.isPrivate(field.getModifiers()) && reachable(ownerType)) {
            int id = fieldIds.computeIfAbsent(field, f -> {
                int number = fieldIds.size();
                String targetType = f.getDeclaringClass().getCanonicalName();
                String fieldType = f.getGenericType().getTypeName().replace('$', '.');
                getCases.add("            case " + number + ": return ((" + targetType + ") target)."
                        + f.getName() + ";\n");
                setCases.add("            case " + number + ": ((" + targetType + ") target)." + f.getName() + " = ("
                        + boxed(fieldType) + ") value; break;\n");
                return number;
            });
            code.append("        Bind ").append(bind).append(" = new Bind(").append(owner).append(", ").append(id)
                    .append(");\n");
            // As picocli does for an annotated field: the value the field holds when the model is made.
            initial = bind + ".get()";
        } else {
            code.append("        Reflected ").append(bind).append(" = new Reflected(").append(owner).append(", ")
                    .append(literal(field.getName())).append(");\n");
            initial = literal(arg.initialValue());
        }
        add(arg, target, bind, initial, code);
    }

    /** Adds to {@code target} an argument held in slot {@code slot} of an array. */
    private void arg(ArgSpec arg, String array, int slot, String target, StringBuilder code) {
        String bind = "bind" + binds++;
        code.append("        Slot ").append(bind).append(" = new Slot(").append(array).append(", ").append(slot)
                .append(");\n");
        add(arg, target, bind, literal(arg.initialValue()), code);
    }

    private static void add(ArgSpec arg, String target, String bind, String initial, StringBuilder code) {
        String builder = bind + "Builder";
        List<String> calls = builder(arg, bind, initial);
        String type = arg.isOption() ? "OptionSpec.Builder" : "PositionalParamSpec.Builder";
        code.append("        ").append(type).append(' ').append(builder).append(" = ").append(calls.get(0)).append(";\n");
        for (String call : calls.subList(1, calls.size())) {
            // One call a statement: some of the builder's methods return a type this package cannot name.
            code.append("        ").append(builder).append(call).append(";\n");
        }
        code.append("        ").append(target).append(arg.isOption() ? ".addOption(" : ".addPositional(").append(builder)
                .append(".build());\n");
    }

    private static List<String> builder(ArgSpec arg, String bind, String initial) {
        List<Class<?>> types = new ArrayList<>(Arrays.asList(arg.auxiliaryTypes()));
        types.add(arg.type());
        for (Class<?> type : types) {
            if (type.getName().matches(Swinv.EXCLUDED_TYPES)) {
                throw new IllegalStateException(arg + ": the tool leaves out picocli's converter for " + type.getName());
            }
        }
        Calls b = new Calls();
        if (arg instanceof OptionSpec option) {
            b.append("OptionSpec.builder(").append(literal(option.names())).append(")");
            if (option.usageHelp()) {
                b.append(".usageHelp(true)");
            }
            if (option.versionHelp()) {
                b.append(".versionHelp(true)");
            }
            if (isHelp(option)) {
                b.append(".help(true)");
            }
            if (option.negatable()) {
                b.append(".negatable(true)");
            }
            if (option.fallbackValue() != null) {
                b.append(".fallbackValue(").append(literal(option.fallbackValue())).append(")");
            }
            b.append(".order(").append(option.order()).append(")");
        } else {
            PositionalParamSpec positional = (PositionalParamSpec) arg;
            b.append("PositionalParamSpec.builder().index(").append(range(positional.index())).append(")");
        }
        b.append(".type(").append(classLiteral(arg.type())).append(")");
        b.append(".auxiliaryTypes(");
        Class<?>[] aux = arg.auxiliaryTypes();
        for (int i = 0; i < aux.length; i++) {
            b.append(i == 0 ? "" : ", ").append(classLiteral(aux[i]));
        }
        b.append(")");
        b.append(".arity(").append(range(arg.arity())).append(")");
        b.append(".paramLabel(").append(literal(arg.paramLabel())).append(")");
        if (arg.hideParamSyntax()) {
            b.append(".hideParamSyntax(true)");
        }
        if (arg.required()) {
            b.append(".required(true)");
        }
        if (arg.hidden()) {
            b.append(".hidden(true)");
        }
        if (arg.interactive()) {
            b.append(".interactive(true)");
        }
        if (arg.prompt() != null) {
            b.append(".prompt(").append(literal(arg.prompt())).append(")");
        }
        if (!arg.echo()) {
            b.append(".echo(false)");
        }
        b.append(".description(").append(literal(arg.description())).append(")");
        if (arg.descriptionKey() != null) {
            b.append(".descriptionKey(").append(literal(arg.descriptionKey())).append(")");
        }
        if (arg.splitRegex() != null) {
            b.append(".splitRegex(").append(literal(arg.splitRegex())).append(")");
        }
        if (arg.splitRegexSynopsisLabel() != null) {
            b.append(".splitRegexSynopsisLabel(").append(literal(arg.splitRegexSynopsisLabel())).append(")");
        }
        if (arg.defaultValue() != null) {
            b.append(".defaultValue(").append(literal(arg.defaultValue())).append(")");
        }
        if (arg.mapFallbackValue() != null) {
            b.append(".mapFallbackValue(").append(literal(arg.mapFallbackValue())).append(")");
        }
        b.append(".showDefaultValue(CommandLine.Help.Visibility.").append(arg.showDefaultValue().name()).append(")");
        b.append(".scopeType(CommandLine.ScopeType.").append(arg.scopeType().name()).append(")");
        if (arg.converters().length > 0) {
            b.append(".converters(");
            for (int i = 0; i < arg.converters().length; i++) {
                b.append(i == 0 ? "" : ", ").append("new ").append(constructible(arg.converters()[i].getClass()))
                        .append("()");
            }
            b.append(")");
        }
        Iterable<String> candidates = arg.completionCandidates();
        if (candidates != null && !arg.type().isEnum()) {
            b.append(".completionCandidates(new ").append(constructible(candidates.getClass())).append("())");
        }
        if (arg.parameterConsumer() != null || arg.preprocessor() == null
                || !arg.preprocessor().getClass().getName().startsWith("picocli.")) {
            throw new IllegalStateException(arg + ": a parameter consumer or preprocessor is not written yet");
        }
        b.append(".withToString(").append(literal(arg.toString())).append(")");
        b.append(".getter(").append(bind).append(").setter(").append(bind).append(")");
        if (arg.hasInitialValue()) {
            b.append(".hasInitialValue(true).initialValue(").append(initial).append(")");
        }
        return b.calls;
    }

    /** The builder's calls, each started by {@link #append} of a text that begins with a dot. */
    private static final class Calls {
        final List<String> calls = new ArrayList<>();

        Calls append(Object text) {
            String part = String.valueOf(text);
            if (part.startsWith(".") || calls.isEmpty()) {
                calls.add(part);
            } else {
                calls.set(calls.size() - 1, calls.get(calls.size() - 1) + part);
            }
            return this;
        }

        Calls append(char c) {
            return append(String.valueOf(c));
        }

        Calls append(int n) {
            return append(String.valueOf(n));
        }
    }

    /** The old help flag, which picocli still honours. */
    @SuppressWarnings("deprecation")
    private static boolean isHelp(OptionSpec option) {
        return option.help();
    }

    private static String range(Range range) {
        return "new Range(" + range.min() + ", " + range.max() + ", " + range.isVariable() + ", " + range.isUnspecified()
                + ", " + literal(range.originalValue()) + ")";
    }

    private static String boxed(String type) {
        switch (type) {
        case "boolean":
            return "Boolean";
        case "int":
            return "Integer";
        case "long":
            return "Long";
        case "double":
            return "Double";
        default:
            return type;
        }
    }

    private static String classLiteral(Class<?> type) {
        return type.getCanonicalName() + ".class";
    }

    /** Whether generated code in this package can name the class. */
    private static boolean reachable(Class<?> type) {
        for (Class<?> c = type; c != null; c = c.getEnclosingClass()) {
            if (Modifier.isPrivate(c.getModifiers())) {
                return false;
            }
            if (!Modifier.isPublic(c.getModifiers()) && !c.getPackageName().equals(Swinv.class.getPackageName())) {
                return false;
            }
        }
        return true;
    }

    private static boolean hasConstructor(Class<?> type) {
        try {
            int modifiers = type.getDeclaredConstructor().getModifiers();
            return Modifier.isPublic(modifiers)
                    || (!Modifier.isPrivate(modifiers) && type.getPackageName().equals(Swinv.class.getPackageName()));
        } catch (NoSuchMethodException e) {
            return false;
        }
    }

    /** The name to call {@code new} on, failing the build when the class cannot be made here. */
    private static String constructible(Class<?> type) {
        if (!reachable(type) || !hasConstructor(type) || Modifier.isAbstract(type.getModifiers())) {
            throw new IllegalStateException(type.getName() + ": no constructor this package can call");
        }
        return type.getCanonicalName();
    }

    /** The field's name, failing the build when this package cannot write it. */
    private static String accessible(Field field) {
        if (Modifier.isPrivate(field.getModifiers()) || !reachable(field.getDeclaringClass())) {
            throw new IllegalStateException(field + ": not reachable from the generated model");
        }
        return field.getName();
    }

    private static List<Field> fieldsOf(Class<?> type) {
        List<Field> fields = new ArrayList<>();
        for (Class<?> c = type; c != null && c != Object.class; c = c.getSuperclass()) {
            fields.addAll(Arrays.asList(c.getDeclaredFields()));
        }
        return fields;
    }

    private static Object call(Method method, Object target) {
        try {
            return method.invoke(target);
        } catch (IllegalAccessException e) {
            throw new IllegalStateException(e);
        } catch (InvocationTargetException e) {
            return "threw " + e.getCause().getClass().getName();
        }
    }

    /** A Java literal for a value of the model. */
    static String literal(Object value) {
        if (value == null) {
            return "null";
        }
        if (value instanceof String text) {
            StringBuilder b = new StringBuilder("\"");
            for (int i = 0; i < text.length(); i++) {
                char c = text.charAt(i);
                switch (c) {
                case '"' -> b.append("\\\"");
                case '\\' -> b.append("\\\\");
                case '\n' -> b.append("\\n");
                case '\r' -> b.append("\\r");
                case '\t' -> b.append("\\t");
                default -> {
                    if (c < 0x20 || c > 0x7e) {
                        b.append(String.format("\\u%04x", (int) c));
                    } else {
                        b.append(c);
                    }
                }
                }
            }
            return b.append('"').toString();
        }
        if (value instanceof String[] texts) {
            StringBuilder b = new StringBuilder("new String[] {");
            for (int i = 0; i < texts.length; i++) {
                b.append(i == 0 ? "" : ", ").append(literal(texts[i]));
            }
            return b.append('}').toString();
        }
        if (value instanceof Boolean || value instanceof Integer) {
            return value.toString();
        }
        if (value instanceof Character c) {
            return "'" + (c == '\'' || c == '\\' ? "\\" + c : String.valueOf(c)) + "'";
        }
        if (value instanceof Double d) {
            return d + "d";
        }
        if (value instanceof Map<?, ?> map) {
            StringBuilder b = new StringBuilder("new java.util.LinkedHashMap<String, String>() {{");
            for (Map.Entry<?, ?> entry : map.entrySet()) {
                b.append(" put(").append(literal(entry.getKey())).append(", ").append(literal(entry.getValue())).append(");");
            }
            return b.append(" }}").toString();
        }
        throw new IllegalStateException("no literal for " + value.getClass().getName() + ": " + value);
    }

    /**
     * Every setting of the model that tells how a line is read and how help
     * is shown, one line each: two models that describe alike behave alike.
     */
    static String describe(CommandLine commandLine) {
        StringBuilder b = new StringBuilder();
        describe(commandLine, b);
        return b.toString();
    }

    private static final Set<String> SKIPPED = Set.of("getClass", "hashCode", "toString", "userObject", "getter", "setter",
            "scope", "commandLine", "parent", "root", "command", "group", "typeInfo", "messages", "args", "options",
            "positionalParameters", "optionsMap", "negatedOptionsMap", "posixOptionsMap", "requiredArgs", "subcommands",
            "mixins", "mixinAnnotatedElements", "argGroups", "unmatchedArgsBindings", "specElements", "parentCommandElements",
            "annotatedElement", "resourceBundle", "resourceBundleBaseName", "inheritedOptions", "inheritedPositionalParameters",
            "originalDefaultValue", "originalFallbackValue", "originalMapFallbackValue", "preprocessor", "parser",
            "usageMessage", "defaultValueProvider", "sectionMap", "sectionKeys", "helpFactory", "colorScheme",
            "negatableOptionTransformer", "modelTransformer", "initialValue", "getValue", "getAllValues",
            "stringValues", "originalStringValues", "typedValues", "rawTypedValues", "optionsCaseInsensitive",
            "subcommandsCaseInsensitive", "versionProvider", "defaultValueFromProvider",
            // Read only while picocli reads annotations.
            "getActualGenericTypeArguments");

    private static void describe(CommandLine commandLine, StringBuilder b) {
        CommandSpec model = commandLine.getCommandSpec();
        String name = model.qualifiedName(" ");
        properties(name, model, CommandSpec.class, b);
        properties(name + " usage", model.usageMessage(), UsageMessageSpec.class, b);
        properties(name + " parser", model.parser(), CommandLine.Model.ParserSpec.class, b);
        b.append(name).append(" versionProvider: ")
                .append(model.versionProvider() == null ? "none" : model.versionProvider().getClass().getName()).append('\n');
        b.append(name).append(" mixins: ").append(model.mixins().keySet()).append('\n');
        b.append(name).append(" subcommands: ").append(commandLine.getSubcommands().keySet()).append('\n');
        for (ArgSpec arg : model.args()) {
            String argName = name + (arg.isOption() ? " option " + ((OptionSpec) arg).longestName()
                    : " positional " + ((PositionalParamSpec) arg).index());
            properties(argName, arg, arg.getClass(), b);
            properties(argName + " type", arg.typeInfo(), CommandLine.Model.ITypeInfo.class, b);
            Object initial = arg.initialValue();
            b.append(argName).append(" initialValue: ").append(render(initial)).append('\n');
            // Picocli names an argument by this in some of its messages.
            b.append(argName).append(" toString: ").append(arg).append('\n');
        }
        b.append(name).append(" help:\n").append(commandLine.getUsageMessage(CommandLine.Help.Ansi.OFF)).append('\n');
        for (CommandLine sub : commandLine.getSubcommands().values()) {
            describe(sub, b);
        }
    }

    private static void properties(String name, Object object, Class<?> type, StringBuilder b) {
        Map<String, String> lines = new TreeMap<>();
        for (Method method : type.getMethods()) {
            if (method.getParameterCount() != 0 || Modifier.isStatic(method.getModifiers())
                    || SKIPPED.contains(method.getName()) || method.getReturnType() == void.class) {
                continue;
            }
            method.setAccessible(true);
            lines.put(method.getName(), render(call(method, object)));
        }
        lines.forEach((key, value) -> b.append(name).append(' ').append(key).append(": ").append(value).append('\n'));
    }

    private static String render(Object value) {
        if (value == null) {
            return "null";
        }
        if (value instanceof Object[] array) {
            List<String> parts = new ArrayList<>();
            for (Object item : array) {
                parts.add(render(item));
            }
            return parts.toString();
        }
        if (value instanceof Range range) {
            return range + (range.isUnspecified() ? " (unspecified)" : "") + " " + range.originalValue();
        }
        if (value instanceof Class<?> c) {
            return c.getName();
        }
        if (value instanceof CharSequence || value instanceof Number || value instanceof Boolean
                || value instanceof Character || value instanceof Enum<?>) {
            return value.toString();
        }
        if (value instanceof Map<?, ?> map) {
            Map<String, String> rendered = new LinkedHashMap<>();
            map.forEach((k, v) -> rendered.put(render(k), render(v)));
            return rendered.toString();
        }
        if (value instanceof Collection<?> || (value instanceof Iterable<?> && !(value instanceof Path))) {
            List<String> parts = new ArrayList<>();
            for (Object item : (Iterable<?>) value) {
                parts.add(render(item));
            }
            return value.getClass().getName().startsWith("java.") ? parts.toString()
                    : value.getClass().getName() + parts;
        }
        return value.getClass().getName();
    }
}
