// SPDX-License-Identifier: Apache-2.0
/**
 * Callbacks through which the software registry reports on long operations.
 *
 * <p>{@link com.quarn.swinv.event.ProgressListener} is handed to the registry
 * conversion and to the component listings of
 * {@link com.quarn.swinv.core.BrindleRegistry}, which call it on the calling
 * thread with a percentage of the work done.
 */
package com.quarn.swinv.event;
