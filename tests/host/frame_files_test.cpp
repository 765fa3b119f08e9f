// Frame files appear whole or not at all, both where files can be written unnamed and beside
// their names.
#include "host/frame_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing frame shows up as a failed
// comparison, not an exception.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Directory order is unspecified, hence the sort. Dot files are listed too, so a hidden leftover
// would be seen.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(FrameFilesTest, AFrameAppearsWholeReplacesAnEarlierOneAndAFailedWriteLeavesNothing) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "beside");
        const fs::path dir =
            fs::path(testing::TempDir()) /
            ("druml_frame_files_" + std::to_string(::getpid()) + (unnamed ? "_u" : "_b"));
        fs::remove_all(dir);
        fs::create_directories(dir);
        FrameFiles files;
        const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_TRUE(files.Open(fd, unnamed));
        close(fd);  // the files keep a descriptor of their own
        if (!unnamed) {
            EXPECT_FALSE(files.Concurrent());
        }
        // The long frame goes first: were the name rewritten in place without truncation, 5000
        // bytes starting with "bb" would remain instead of 2.
        const std::string first(5000, 'a'), second = "bb";
        ASSERT_TRUE(files.Write("000000.png", reinterpret_cast<const uint8_t*>(first.data()),
                                first.size()));
        EXPECT_EQ(Slurp(dir / "000000.png"), first);
        ASSERT_TRUE(files.Write("000000.png", reinterpret_cast<const uint8_t*>(second.data()),
                                second.size()));
        EXPECT_EQ(Slurp(dir / "000000.png"), second);
        // Past a file-size limit the write fails with its reason; the earlier file is as it
        // was, and nothing half-written is left beside it.
        auto failsPastALimit = [&] {
            // SIGXFSZ kills the process by default; ignored, it lets the write past the limit
            // return EFBIG.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            const auto* bytes = reinterpret_cast<const uint8_t*>(first.data());
            // The second write, to a new name, runs only if the replacement failed, so ok is false
            // only when both fail. The errno checked below is then the second call's, which Write
            // must preserve through any cleanup.
            const bool ok = files.Write("000000.png", bytes, first.size()) ||
                            files.Write("000001.png", bytes, first.size());
            std::_Exit(!ok && errno == EFBIG ? 0 : 1);
        };
        // The lambda runs in a child process, so the 1000-byte limit and ignored signal never
        // reach this one, while the directory is shared and can be inspected afterwards.
        EXPECT_EXIT(failsPastALimit(), testing::ExitedWithCode(0), "");
        EXPECT_EQ(Slurp(dir / "000000.png"), second);
        EXPECT_EQ(Names(dir), std::vector<std::string>{"000000.png"});
        fs::remove_all(dir);
    }
    FrameFiles none;
    EXPECT_FALSE(none.Open(-1));
}
