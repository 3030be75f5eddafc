// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.testing;

import com.quarn.swinv.event.ProgressListener;
import java.util.ArrayList;
import java.util.List;

/** Keeps every progress value it hears; can be told to throw at the n-th. */
public class RecordingListener implements ProgressListener {
    private final List<Integer> values = new ArrayList<>();
    private final int throwAt;

    public RecordingListener() {
        this(0);
    }

    /** @param throwAt the report (counting from 1) that throws; 0 for none */
    public RecordingListener(int throwAt) {
        this.throwAt = throwAt;
    }

    @Override
    public synchronized void setProgress(int percent) {
        values.add(percent);
        if (values.size() == throwAt) {
            throw new IllegalStateException("listener refuses " + percent);
        }
    }

    public synchronized int[] values() {
        return values.stream().mapToInt(Integer::intValue).toArray();
    }
}
