// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.testing;

import com.quarn.swinv.core.RegistryQuery;

/** A query with all five criteria set whose named getter throws. */
public final class ThrowingQuery extends RegistryQuery {
    private final String refusing;

    /** @param refusing the getter that throws, such as "getVersion"; null for none */
    public ThrowingQuery(String refusing) {
        super("org.quarn.tool");
        setInstance(7);
        setVersion("2.0");
        setLocation("/opt/tool");
        setUniqueName("tool-unique");
        this.refusing = refusing;
    }

    private void refuse(String getter) {
        if (getter.equals(refusing)) {
            throw new IllegalStateException(getter + " refuses");
        }
    }

    @Override
    public String getID() {
        refuse("getID");
        return super.getID();
    }

    @Override
    public int getInstance() {
        refuse("getInstance");
        return super.getInstance();
    }

    @Override
    public String getVersion() {
        refuse("getVersion");
        return super.getVersion();
    }

    @Override
    public String getLocation() {
        refuse("getLocation");
        return super.getLocation();
    }

    @Override
    public String getUniqueName() {
        refuse("getUniqueName");
        return super.getUniqueName();
    }
}
