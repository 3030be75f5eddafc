// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import picocli.CommandLine.Mixin;

/**
 * A command that names one component by {@code ID [--instance N]
 * [--version V]}: the identity is checked before the command runs.
 */
abstract class IdentityCommand extends RegistryCommand {

    @Mixin
    HelpOption help;

    @Mixin
    Identity identity;

    @Override
    void validate() {
        String mistake = identity.check();
        if (mistake != null) {
            throw usage(mistake);
        }
    }
}
