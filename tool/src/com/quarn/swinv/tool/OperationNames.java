// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

/**
 * The bridge begins its messages with the Java method that failed
 * ({@code getAllComponents: ...}), which is for a Java developer; the tool's
 * user reads what was being done instead.
 */
final class OperationNames {

    private OperationNames() {
    }

    /** The message with its leading method name, if it has one, in the tool's words. */
    static String inWords(String message) {
        if (message == null) {
            return null;
        }
        int colon = message.indexOf(": ");
        if (colon <= 0) {
            return message;
        }
        String operation = operation(message.substring(0, colon));
        return operation == null ? message : operation + message.substring(colon);
    }

    private static String operation(String method) {
        return switch (method) {
        case "getAllComponents" -> "listing the registry";
        case "getSystemComponents" -> "reading the system's packages";
        case "getComponent" -> "looking the component up";
        case "registerComponent" -> "registering the component";
        case "unregisterComponent" -> "unregistering the component";
        case "isRegistryAvailable" -> "checking the registry";
        case "convert" -> "converting the old registry";
        case "backup" -> "backing up the registry";
        case "createComponent" -> "reading a component";
        case "loadClasses" -> "loading the native library";
        default -> null;
        };
    }
}
