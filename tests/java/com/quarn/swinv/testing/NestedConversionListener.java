// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.testing;

import com.quarn.swinv.core.BrindleRegistry;

/**
 * Records what it hears, like RecordingListener, and at its first report
 * runs a conversion of its own on the same thread, reporting to inner.
 */
public class NestedConversionListener extends RecordingListener {
    private final String innerPath;
    private final RecordingListener inner;
    private int innerResult = -1;

    public NestedConversionListener(String innerPath, RecordingListener inner) {
        this.innerPath = innerPath;
        this.inner = inner;
    }

    @Override
    public synchronized void setProgress(int percent) {
        super.setProgress(percent);
        if (values().length == 1) {
            innerResult = BrindleRegistry.convert(innerPath, inner);
        }
    }

    public synchronized int innerResult() {
        return innerResult;
    }
}
