// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.testing;

import java.util.Enumeration;
import java.util.Hashtable;

/** A table whose keys() answers null. */
public class KeylessTable extends Hashtable<String, String> {
    private static final long serialVersionUID = 1L;

    @Override
    public synchronized Enumeration<String> keys() {
        return null;
    }
}
