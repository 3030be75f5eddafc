// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import java.util.Random;
import java.util.UUID;
import org.junit.jupiter.api.Test;

/** {@link RandomIds}: version-4 UUIDs written as the JDK writes them. */
class RandomIdsTest {

    @Test
    void theTextIsTheJdksOfTheSameBits() {
        Random random = new Random(20);
        for (int round = 0; round < 1000; round++) {
            byte[] bits = new byte[16];
            random.nextBytes(bits);
            String text = RandomIds.uuid(bits.clone());
            UUID parsed = UUID.fromString(text);
            assertEquals(text, parsed.toString());
            assertEquals(4, parsed.version());
            assertEquals(2, parsed.variant());
            // Every bit but the version's and the variant's is the source's.
            long high = 0;
            long low = 0;
            for (int i = 0; i < 8; i++) {
                high = (high << 8) | (bits[i] & 0xff);
                low = (low << 8) | (bits[i + 8] & 0xff);
            }
            assertEquals(high & ~0xf000L, parsed.getMostSignificantBits() & ~0xf000L);
            assertEquals(low & ~(0xc0L << 56), parsed.getLeastSignificantBits() & ~(0xc0L << 56));
        }
    }

    @Test
    void eachIsNew() {
        String first = RandomIds.uuid();
        assertEquals(4, UUID.fromString(first).version());
        assertNotEquals(first, RandomIds.uuid());
    }
}
