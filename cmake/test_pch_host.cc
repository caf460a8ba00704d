// Compiles the shared precompiled GoogleTest headers of the test programs; has no tests of its own.
#include <gtest/gtest.h>
