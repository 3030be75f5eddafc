// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.testing;

import com.quarn.swinv.core.BrindleRegistry;
import com.quarn.swinv.core.ComponentDescription;

/**
 * A description whose getVendor runs a loopback of another description on
 * the same thread, in the middle of the reading that called it, and keeps
 * what came back.
 */
public class ReentrantDescription extends ComponentDescription {
    private final ComponentDescription inner;
    private ComponentDescription innerResult;

    public ReentrantDescription(String id, int instance, String version, ComponentDescription inner) {
        super(id, instance, version);
        this.inner = inner;
    }

    @Override
    public String getVendor() {
        if (innerResult == null) {
            innerResult = BrindleRegistry.loopback(inner);
        }
        return super.getVendor();
    }

    public ComponentDescription innerResult() {
        return innerResult;
    }
}
