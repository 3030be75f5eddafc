// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quarn.swinv.core.ComponentDescription;
import com.quarn.swinv.core.ComponentReference;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The description's collections, which it makes only when first needed: one
 * never made answers, compares and hashes as an empty one, and the live
 * vectors and table write through however they were reached first.
 */
class ComponentDescriptionTest {

    private static ComponentDescription identity() {
        return new ComponentDescription("a", 1, "1.0");
    }

    /** Each collection: something that fills it, and what empties it again through the live view or the setter. */
    static Stream<Arguments> collections() {
        ComponentReference other = new ComponentReference("b", 0, null);
        return Stream.of(
                Arguments.of("display names", (Consumer<ComponentDescription>) c -> c.setDisplayName("en", "A"), null),
                Arguments.of("children", (Consumer<ComponentDescription>) c -> c.addChild(other), null),
                Arguments.of("required", (Consumer<ComponentDescription>) c -> c.addRequiredComponent(other),
                        (Consumer<ComponentDescription>) c -> c.getRequiredComponents().clear()),
                Arguments.of("dependents", (Consumer<ComponentDescription>) c -> c.addDependentComponent(other),
                        (Consumer<ComponentDescription>) c -> c.getDependentComponents().clear()),
                Arguments.of("compatible", (Consumer<ComponentDescription>) c -> c.addCompatibleVersion("0.9"), null),
                Arguments.of("data", (Consumer<ComponentDescription>) c -> c.setData("k", "v"),
                        (Consumer<ComponentDescription>) c -> c.setData("k", null)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("collections")
    void aFilledCollectionCountsAndAnEmptiedOneIsAsNeverMade(String name, Consumer<ComponentDescription> fill,
            Consumer<ComponentDescription> empty) {
        ComponentDescription filled = identity();
        fill.accept(filled);
        ComponentDescription fresh = identity();
        assertNotEquals(fresh, filled, name);
        assertNotEquals(filled, fresh, name);
        ComponentDescription twin = identity();
        fill.accept(twin);
        assertEquals(filled, twin, name);
        assertEquals(filled.hashCode(), twin.hashCode(), name);
        if (empty != null) {
            empty.accept(filled);
            assertEquals(fresh, filled, name);
            assertEquals(filled, fresh, name);
            assertEquals(fresh.hashCode(), filled.hashCode(), name);
        }
    }

    @Test
    void aFreshDescriptionAnswersEmptyAndEqualsOneWhoseViewsWereMade() {
        ComponentDescription fresh = identity();
        ComponentDescription made = identity();
        made.getRequiredComponents();
        made.getDependentComponents();
        made.getData();
        assertEquals(fresh, made);
        assertEquals(made, fresh);
        assertEquals(made.hashCode(), fresh.hashCode());
        assertArrayEquals(new String[0], fresh.getDisplayLanguages());
        assertNull(fresh.getDisplayName("en"));
        assertArrayEquals(new ComponentReference[0], fresh.getChildren());
        assertArrayEquals(new String[0], fresh.getCompatibleVersions());
        assertFalse(fresh.setData("k", null));
        assertFalse(fresh.setData(null, "v"));
        assertTrue(fresh.getData().isEmpty());
        assertTrue(fresh.getRequiredComponents().isEmpty());
        assertTrue(fresh.getDependentComponents().isEmpty());
    }

    @Test
    void theLiveViewsAreTheDescriptionsOwnWhicheverComesFirst() {
        ComponentDescription viewFirst = identity();
        viewFirst.getData().put("k", "v");
        viewFirst.getRequiredComponents().add(new ComponentReference("r", 1, null));
        viewFirst.getDependentComponents().add(new ComponentReference("d", 1, null));
        ComponentDescription setterFirst = identity();
        setterFirst.setData("k", "v");
        setterFirst.addRequiredComponent(new ComponentReference("r", 1, null));
        setterFirst.addDependentComponent(new ComponentReference("d", 1, null));
        assertEquals(setterFirst, viewFirst);
        assertEquals(setterFirst.hashCode(), viewFirst.hashCode());
        assertSame(viewFirst.getData(), viewFirst.getData());
        assertSame(viewFirst.getRequiredComponents(), viewFirst.getRequiredComponents());
        assertSame(viewFirst.getDependentComponents(), viewFirst.getDependentComponents());
        assertEquals("v", setterFirst.getData().get("k"));
        assertEquals(1, setterFirst.getRequiredComponents().size());
    }
}
