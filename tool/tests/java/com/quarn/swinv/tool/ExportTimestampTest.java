// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.time.Instant;
import java.time.temporal.ChronoUnit;
import java.util.Random;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** The BOM's time, written by hand, is the text {@link Instant#toString()} gives to the second. */
class ExportTimestampTest {

    @ParameterizedTest
    @ValueSource(strings = {"1970-01-01T00:00:00Z", "1969-12-31T23:59:59Z", "2000-02-29T12:34:56.789Z",
        "2000-03-01T00:00:00Z", "2024-02-29T23:59:59.999999999Z", "2100-02-28T23:59:59Z", "2100-03-01T00:00:00Z",
        "2026-12-25T23:30:00Z", "0000-01-01T00:00:00Z", "0001-03-01T00:00:00Z", "0999-12-31T23:59:59Z",
        "9999-12-31T23:59:59Z", "+10000-01-01T00:00:00Z", "-0001-12-31T23:59:59Z", "1600-02-29T00:00:00Z"})
    void namedTimes(String time) {
        Instant instant = Instant.parse(time);
        assertEquals(instant.truncatedTo(ChronoUnit.SECONDS).toString(), ExportCommand.timestamp(instant));
    }

    @ParameterizedTest
    @ValueSource(longs = {-62167219200L, 0, 253402300799L, 32503680000L})
    void randomTimesAcrossTheFourDigitYears(long end) {
        Random random = new Random(end);
        for (int i = 0; i < 20000; i++) {
            Instant instant = Instant.ofEpochSecond(Math.floorMod(random.nextLong(), Math.abs(end) + 1) * Long.signum(end),
                    random.nextInt(1_000_000_000));
            assertEquals(instant.truncatedTo(ChronoUnit.SECONDS).toString(), ExportCommand.timestamp(instant));
        }
    }
}
