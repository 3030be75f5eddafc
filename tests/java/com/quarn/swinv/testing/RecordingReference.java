// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.testing;

import com.quarn.swinv.core.ComponentReference;
import java.util.ArrayList;
import java.util.List;

/** A plain reference that notes every getter called on it, in order. */
public class RecordingReference extends ComponentReference {
    private final List<String> calls = new ArrayList<>();

    public RecordingReference(String id, int instance, String version) {
        super(id, instance, version);
    }

    public String[] calls() {
        return calls.toArray(new String[0]);
    }

    @Override
    public String getID() {
        calls.add("getID");
        return super.getID();
    }

    @Override
    public int getInstance() {
        calls.add("getInstance");
        return super.getInstance();
    }

    @Override
    public String getVersion() {
        calls.add("getVersion");
        return super.getVersion();
    }
}
