// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import picocli.CommandLine.IVersionProvider;

/**
 * The version picocli's model holds for {@code --version}; the tool answers
 * {@code --version} itself ({@link NativeLibrary#printVersion}), since its
 * answer depends on whether the native libraries load.
 */
final class VersionProvider implements IVersionProvider {

    @Override
    public String[] getVersion() {
        return new String[] {"swinv " + BuildInfo.VERSION};
    }
}
