// SPDX-License-Identifier: Apache-2.0
package com.quarn.swinv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.google.gson.JsonArray;
import com.google.gson.JsonElement;
import com.google.gson.JsonNull;
import com.google.gson.JsonObject;
import com.google.gson.JsonPrimitive;
import java.nio.charset.StandardCharsets;
import java.util.Random;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** {@link JsonText} writes the bytes of the text Gson makes of the same tree ({@link GsonReference}). */
class JsonTextTest {

    private static String written(JsonElement tree) {
        JsonText text = new JsonText(1);
        text.value(tree);
        return new String(text.toBytes(), StandardCharsets.UTF_8);
    }

    private static String gson(JsonElement tree) {
        // What reaches the file: the text as UTF-8 (a lone surrogate is escaped before).
        return new String(GsonReference.toJson(tree).getBytes(StandardCharsets.UTF_8), StandardCharsets.UTF_8);
    }

    static Stream<JsonElement> trees() {
        JsonObject object = new JsonObject();
        object.addProperty("plain", "text");
        object.addProperty("controls", "\u0000\u0001\b\t\n\u000b\f\r\u001f \"\\/");
        object.addProperty("html", "<a href='x'>&amp;=</a>");
        object.addProperty("del and C1", "\u007f\u0080\u0085\u009f\u00a0\u00ff");
        object.addProperty("separators", "\u2027\u2028\u2029\u202a");
        object.addProperty("planes", "\u0100\u07ff\u0800\uffff\ud83d\ude00\udbff\udfff");
        object.addProperty("lone", "\ud800 \udc00\ud800\ud800\udc00\udfff");
        object.addProperty("number", 1);
        object.addProperty("negative", -12345678901L);
        object.addProperty("yes", true);
        object.add("nothing", JsonNull.INSTANCE);
        object.add("empty object", new JsonObject());
        object.add("empty array", new JsonArray());
        JsonArray nested = new JsonArray();
        nested.add(new JsonArray());
        nested.add(new JsonObject());
        nested.add("x");
        JsonArray deeper = new JsonArray();
        for (int i = 0; i < 40; i++) {
            JsonArray level = new JsonArray();
            level.add(deeper);
            deeper = level;
        }
        nested.add(deeper);
        object.add("nested", nested);
        object.addProperty("\u0085\ud800key\n", "value");
        return Stream.of(object, new JsonPrimitive("top"), new JsonArray(), new JsonObject(), nested);
    }

    @ParameterizedTest
    @MethodSource("trees")
    void theSameTextAsGson(JsonElement tree) {
        assertEquals(gson(tree), written(tree));
    }

    /** Every UTF-16 unit, alone and after each other kind, in a string and as a name. */
    @Test
    void everyCodeUnit() {
        StringBuilder all = new StringBuilder();
        for (int c = 0; c <= 0xffff; c++) {
            all.append((char) c).append('a').append((char) c).append('\udc00').append('\ud800').append((char) c);
        }
        JsonObject tree = new JsonObject();
        tree.addProperty(all.toString(), all.toString());
        assertEquals(gson(tree), written(tree));
    }

    @Test
    void randomTrees() {
        Random random = new Random(7);
        for (int i = 0; i < 300; i++) {
            JsonElement tree = random(random, 0);
            assertEquals(gson(tree), written(tree));
        }
    }

    private static JsonElement random(Random random, int depth) {
        int kind = random.nextInt(depth > 4 ? 3 : 5);
        switch (kind) {
            case 0:
                return new JsonPrimitive(text(random));
            case 1:
                return new JsonPrimitive(random.nextInt());
            case 2:
                return JsonNull.INSTANCE;
            case 3: {
                JsonArray array = new JsonArray();
                for (int n = random.nextInt(4); n > 0; n--) {
                    array.add(random(random, depth + 1));
                }
                return array;
            }
            default: {
                JsonObject object = new JsonObject();
                for (int n = random.nextInt(4); n > 0; n--) {
                    object.add(text(random), random(random, depth + 1));
                }
                return object;
            }
        }
    }

    static String text(Random random) {
        StringBuilder text = new StringBuilder();
        for (int n = random.nextInt(8); n > 0; n--) {
            int range = random.nextInt(4);
            text.append((char) (range == 0 ? random.nextInt(0x100) : range == 1 ? 0xd800 + random.nextInt(0x800)
                    : range == 2 ? 0x2020 + random.nextInt(16) : random.nextInt(0x10000)));
        }
        return text.toString();
    }
}
