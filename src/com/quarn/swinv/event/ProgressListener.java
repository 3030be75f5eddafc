// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.event;

/**
 * Receives the progress of a long registry operation, as a percentage.
 *
 * <p>{@code BrindleRegistry.convert}, {@code getAllComponents} and
 * {@code getSystemComponents} call {@link #setProgress(int)} on the thread
 * that called them, while they run. The values normally rise from 0 to 100,
 * but a listener should not rely on seeing every value, nor on seeing 0 or
 * 100: reports come in steps, and an operation may finish without a final
 * report of 100.
 *
 * <p>An exception thrown from {@code setProgress} is not swallowed: no further
 * report is delivered for that operation and the exception reaches the caller
 * of the registry method once the operation returns.
 */
@FunctionalInterface
public interface ProgressListener {

    /**
     * Reports how far the operation has come.
     *
     * @param percent the share of the work done, from 0 to 100
     */
    void setProgress(int percent);
}
