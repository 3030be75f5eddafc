# SPDX-License-Identifier: Apache-2.0
# Test processes with an environment of their own: name, gtest filter, then
# the environment entries.
swinv_isolated_test(missing_classes "IsolatedMissingClasses.*" "SWINV_TEST_CLASSPATH=/nonexistent")

# Java setters that throw mid-build: the stand-in ComponentDescription.
swinv_isolated_test(throwing_setters "IsolatedThrowingSetters.*" "SWINV_TEST_CLASSPATH=${SWINV_SHADOW_CLASSPATH}")
swinv_isolated_test(trace_unset "IsolatedTraceUnset.*" "SWINV_TEST_TRACE=off")
swinv_isolated_test(trace_empty_value "IsolatedTraceUnusable.*" "SWINV_TEST_TRACE=off" "SWINV_NATIVE_LOG=")
swinv_isolated_test(trace_missing_directory "IsolatedTraceUnusable.*" "SWINV_TEST_TRACE=off" "SWINV_NATIVE_LOG=/nonexistent/swinv/trace.log")

# loopback whose builder meets a throwing setter: the stand-in ComponentDescription.
swinv_isolated_test(loopback_throwing_setters "IsolatedLoopbackThrowingSetters.*" "SWINV_TEST_CLASSPATH=${SWINV_SHADOW_CLASSPATH}")

# The listing switches, each with a value and empty.
swinv_isolated_test(no_instdb "IsolatedNoInstdb.*" "SWINV_NO_INSTDB=1")
swinv_isolated_test(no_instdb_empty "IsolatedNoInstdb.*" "SWINV_NO_INSTDB=")
swinv_isolated_test(no_system "IsolatedNoSystem.*" "SWINV_NO_SYSTEM=yes")
swinv_isolated_test(no_system_empty "IsolatedNoSystem.*" "SWINV_NO_SYSTEM=")
# A trace log would write millions of lines for this one.
swinv_isolated_test(long_listing "IsolatedLongListing.*" "SWINV_TEST_TRACE=off")

# A registry library without instdb_last_error: the listings and lookups
# answer as they always did.
swinv_isolated_test(without_failure_reasons "IsolatedWithoutFailureReasons.*" "LD_LIBRARY_PATH=${SWINV_FAKE_WITHOUT_REASON_DIR}")

# A registry library without instdb_close and instdb_backup: cleanup only
# releases the class cache, and backup raises RegistryError.
swinv_isolated_test(without_close "IsolatedWithoutClose.*" "LD_LIBRARY_PATH=${SWINV_FAKE_WITHOUT_CLOSE_DIR}")

# Listings with the trace log off, whose builds hand relations and data to
# Java whole; the second with the stand-in ComponentDescription.
swinv_isolated_test(untraced_listings "IsolatedUntracedListings.*" "SWINV_TEST_TRACE=off")
swinv_isolated_test(untraced_throwing_setters "IsolatedUntracedThrowingSetters.*" "SWINV_TEST_CLASSPATH=${SWINV_SHADOW_CLASSPATH}" "SWINV_TEST_TRACE=off")
# The same listing with a jar that has no BuilderCalls: the same answers
# (though no shared strings).
swinv_isolated_test(untraced_listings_without_batches "IsolatedUntracedListings.RelationsAndData*" "SWINV_TEST_CLASSPATH=${SWINV_JAR_WITHOUT_BATCHES}:${SWINV_TEST_JAR}" "SWINV_TEST_TRACE=off")
