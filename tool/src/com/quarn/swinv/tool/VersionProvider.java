// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import com.quarn.swinv.core.BrindleRegistry;
import picocli.CommandLine.IVersionProvider;

/** {@code --version}: the tool's version and the native library's, with the file the tool loads. */
final class VersionProvider implements IVersionProvider {

    @Override
    public String[] getVersion() {
        String file = System.getProperty(BrindleRegistry.LIBRARY_PROPERTY);
        return new String[] {
            "swinv " + BuildInfo.VERSION,
            "libswinv.so." + BuildInfo.LIBRARY_VERSION + " "
                    + (file == null || file.isEmpty() ? "(from java.library.path)" : TextFormat.value(file))};
    }
}
