# Test processes with an environment of their own: name, gtest filter, then
# the environment entries.
swinv_isolated_test(missing_classes "IsolatedMissingClasses.*" "SWINV_TEST_CLASSPATH=/nonexistent")

# Java setters that throw mid-build: the stand-in ComponentDescription.
swinv_isolated_test(throwing_setters "IsolatedThrowingSetters.*" "SWINV_TEST_CLASSPATH=${SWINV_SHADOW_CLASSPATH}")

# loopback whose builder meets a throwing setter: the same stand-in.
swinv_isolated_test(loopback_throwing_setters "IsolatedLoopbackThrowingSetters.*" "SWINV_TEST_CLASSPATH=${SWINV_SHADOW_CLASSPATH}")
