#include <gtest/gtest.h>
TEST(Host, Stub) {}
