// The main of every GoogleTest program: the test environment first, for the program and
// every process it starts.
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Nothing asks anything but this machine: the fetcher refuses every other host.
    ::setenv("TALLYRA_LOOPBACK_ONLY", "1", 1);
    // Local times read the same on every machine.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
