// scratch_dir.h - a folder of this test process's own, removed with everything
// in it when the process ends. Test programs run side by side (and other
// checkouts may run theirs), so fixed names in the shared temporary folder would
// collide; and ctest starts one process per test case, so a folder left behind
// per process soon adds up.
//
// Depends on GoogleTest (TempDir) and the C++ standard library; builds in both
// trees (under Wine the folder sits in the prefix's temporary folder).
//
// Usage: ScratchDir() + "name" wherever a test needs a file of its own. The
// first call creates "<temporary folder>/horizon-test-<process id>/"; the path
// ends with a separator. A test that removes the folder itself gets the same
// path back, not a new folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define HORIZON_TEST_PROCESS_ID _getpid()
#else
#include <unistd.h>
#define HORIZON_TEST_PROCESS_ID getpid()
#endif

inline std::string ScratchDir() {
    struct Folder {
        std::string path;
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder{[] {
        std::string d =
            ::testing::TempDir() + "horizon-test-" + std::to_string(HORIZON_TEST_PROCESS_ID) + "/";
        std::filesystem::create_directories(d);
        return d;
    }()};
    return folder.path;
}

#undef HORIZON_TEST_PROCESS_ID
