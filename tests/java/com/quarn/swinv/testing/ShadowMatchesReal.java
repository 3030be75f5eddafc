// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.testing;

import java.lang.reflect.Constructor;
import java.lang.reflect.Executable;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.lang.reflect.Type;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.TreeSet;

/**
 * Holds the stand-in ComponentDescription of the tests to the real class: the
 * same public constructors and methods, the same superclass. Each class is
 * loaded from its own jar by a loader of its own, since both carry one name.
 *
 * <p>Arguments: the real jar, then the stand-in's jar. Exits 1 on a difference.
 */
public final class ShadowMatchesReal {
    private static final String CLASS_NAME = "com.quarn.swinv.core.ComponentDescription";

    private ShadowMatchesReal() {
    }

    public static void main(String[] args) throws Exception {
        Path realJar = Path.of(args[0]);
        Path shadowJar = Path.of(args[1]);
        TreeSet<String> real = publicFace(load(realJar));
        TreeSet<String> shadow = publicFace(load(shadowJar, realJar));
        List<String> differences = new ArrayList<>();
        for (String member : real) {
            if (!shadow.contains(member)) differences.add("missing from the stand-in: " + member);
        }
        for (String member : shadow) {
            if (!real.contains(member)) differences.add("only in the stand-in: " + member);
        }
        differences.forEach(System.err::println);
        System.out.println(differences.isEmpty() ? "same public face: " + real.size() + " members" : "differs");
        System.exit(differences.isEmpty() ? 0 : 1);
    }

    private static Class<?> load(Path... jars) throws Exception {
        URL[] urls = new URL[jars.length];
        for (int i = 0; i < jars.length; i++) urls[i] = jars[i].toUri().toURL();
        // No parent but the platform's: the test's own class path must not answer.
        Class<?> type = Class.forName(CLASS_NAME, false, new URLClassLoader(urls, ClassLoader.getPlatformClassLoader()));
        // The stand-in's loader sees the real jar too: the class must come from the first jar.
        URL from = type.getProtectionDomain().getCodeSource().getLocation();
        if (!from.equals(urls[0])) {
            throw new IllegalStateException(CLASS_NAME + " came from " + from + ", not " + urls[0]);
        }
        return type;
    }

    private static TreeSet<String> publicFace(Class<?> type) {
        TreeSet<String> face = new TreeSet<>();
        face.add("extends " + type.getSuperclass().getName());
        for (Constructor<?> constructor : type.getConstructors()) {
            face.add("new" + parameters(constructor));
        }
        // Inherited methods count too, and whether Object's own answers: a
        // stand-in that forgot equals would compare otherwise than the real one.
        for (Method method : type.getMethods()) {
            if (method.isSynthetic()) continue;
            String owner = method.getDeclaringClass() == Object.class ? " from Object" : "";
            face.add(method.getGenericReturnType().getTypeName() + " " + method.getName() + parameters(method)
                    + (Modifier.isStatic(method.getModifiers()) ? " static" : "") + owner);
        }
        return face;
    }

    private static String parameters(Executable member) {
        StringBuilder text = new StringBuilder("(");
        for (Type parameter : member.getGenericParameterTypes()) {
            if (text.length() > 1) text.append(", ");
            text.append(parameter.getTypeName());
        }
        return text.append(")").toString();
    }
}
