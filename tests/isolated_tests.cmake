# Test processes with an environment of their own: name, gtest filter, then
# the environment entries.
swinv_isolated_test(missing_classes "IsolatedMissingClasses.*" "SWINV_TEST_CLASSPATH=/nonexistent")
