# Test processes with an environment of their own: name, gtest filter, then
# the environment entries.
