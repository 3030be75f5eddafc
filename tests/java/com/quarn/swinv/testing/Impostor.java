// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.testing;

import java.util.ArrayList;
import java.util.List;

/**
 * Looks like a component reference (same getters) without being one; notes
 * any getter called on it.
 */
public class Impostor {
    private final List<String> calls = new ArrayList<>();

    public String[] calls() {
        return calls.toArray(new String[0]);
    }

    public String getID() {
        calls.add("getID");
        return "impostor";
    }

    public int getInstance() {
        calls.add("getInstance");
        return 1;
    }

    public String getVersion() {
        calls.add("getVersion");
        return "1";
    }
}
