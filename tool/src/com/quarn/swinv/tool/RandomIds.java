// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.UUID;

/**
 * Random (version 4) UUIDs from the kernel's random source, read directly:
 * {@link UUID#randomUUID()} first sets up SecureRandom and its providers,
 * about 20 ms of a short command's start. A name or serial number needs
 * unpredictable bits, not a seeded generator.
 */
final class RandomIds {

    private static final String SOURCE = "/dev/urandom";

    private static final char[] HEX = "0123456789abcdef".toCharArray();

    private RandomIds() {
    }

    /** A new random UUID as text, lower-case as {@link UUID#toString()} writes it. */
    static String uuid() {
        byte[] bits = new byte[16];
        try (InputStream in = new FileInputStream(SOURCE)) {
            int read = 0;
            while (read < bits.length) {
                int n = in.read(bits, read, bits.length - read);
                if (n < 0) {
                    return UUID.randomUUID().toString();
                }
                read += n;
            }
        } catch (IOException e) {
            // No such device (not Linux, a bare container): the JDK's way.
            return UUID.randomUUID().toString();
        }
        return uuid(bits);
    }

    /** The UUID of those 16 random bytes, with the version (4) and variant (RFC 4122) bits set. */
    static String uuid(byte[] bits) {
        bits[6] = (byte) ((bits[6] & 0x0f) | 0x40);
        bits[8] = (byte) ((bits[8] & 0x3f) | 0x80);
        StringBuilder text = new StringBuilder(36);
        for (int i = 0; i < 16; i++) {
            if (i == 4 || i == 6 || i == 8 || i == 10) {
                text.append('-');
            }
            text.append(HEX[(bits[i] >> 4) & 0xf]).append(HEX[bits[i] & 0xf]);
        }
        return text.toString();
    }
}
