// main() of every test program. ctest runs a whole program (or one shard of it) as one test, so a program
// must not pass when it ran no test at all (an empty shard, a filter that matches nothing, a folder whose
// tests were not linked) or when a test ended the process early through exit(), which would silently skip
// every test after it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

bool g_tests_finished = false;
pid_t g_main_process = 0;

void refuse_early_exit() {
    // Child processes (death tests) exit on their own terms.
    if (g_tests_finished || getpid() != g_main_process || !GTEST_FLAG_GET(internal_run_death_test).empty())
        return;
    std::fputs("test program: a test ended the process before all tests had run\n", stderr);
    std::fflush(stderr);
    _exit(1);
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    g_main_process = getpid();
    std::atexit(refuse_early_exit);
    int status = RUN_ALL_TESTS();
    g_tests_finished = true;
    if (status == 0 && !GTEST_FLAG_GET(list_tests) &&
        testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fputs("test program: no test was selected to run\n", stderr);
        return 1;
    }
    return status;
}
