// The tests' scratch folder: a folder of the process's own, gone with everything
// in it once the process has ended normally.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(ScratchDir, IsTheProcesssOwnAndGoesWithEverythingInItAtExit) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child makes its folder, fills it, reports its path and ends as a
        // test program does: through exit, which runs the static destructors.
        close(pipeEnds[0]);
        const std::string dir = ScratchDir();
        fs::create_directories(dir + "nested/deeper");
        std::ofstream(dir + "nested/deeper/file.txt") << "left behind?";
        std::ofstream(dir + "top.txt") << "left behind?";
        const bool written = write(pipeEnds[1], dir.data(), dir.size()) == ssize_t(dir.size());
        close(pipeEnds[1]);
        std::exit(written && fs::exists(dir + "top.txt") ? 0 : 3);
    }
    close(pipeEnds[1]);
    std::string dir;
    char buffer[512];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        dir.append(buffer, size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string ownName = std::to_string(child) + "/";
    EXPECT_EQ(dir.substr(dir.size() - std::min(dir.size(), ownName.size())), ownName)
        << dir << " is not named after the process " << child;
    EXPECT_EQ(dir.rfind(::testing::TempDir(), 0), 0u) << dir;
    EXPECT_FALSE(fs::exists(dir)) << dir << " is still there";
}

TEST(ScratchDir, GivesOneFolderPerProcess) {
    const std::string first = ScratchDir();
    EXPECT_TRUE(fs::is_directory(first));
    EXPECT_EQ(ScratchDir(), first);
    EXPECT_EQ(first.back(), '/');
}

} // namespace
