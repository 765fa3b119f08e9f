// The README's scripts answer --help, and web.sh a port already taken, at once: no package is
// installed and nothing is built. Every program they could call for that is replaced by one
// that notes the call and fails.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A port on 127.0.0.1 that this process listens on, and the socket holding it.
std::pair<int, int> TakePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {-1, fd};
    }
    return {ntohs(address.sin_port), fd};
}

TEST(Scripts, HelpAnswersWithoutInstallingOrBuilding) {
    namespace fs = std::filesystem;
    const auto [port, holder] = TakePort();
    ASSERT_GT(port, 0);
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("druml_scripts_help_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    const fs::path calls = dir / "calls";
    for (const char* program :
         {"apt-get", "sudo", "dpkg-query", "cmake", "ninja", "ctest", "node", "emcmake"}) {
        const fs::path stub = dir / "bin" / program;
        std::ofstream(stub) << "#!/bin/sh\necho " << program << " >> '" << calls.string()
                            << "'\nexit 1\n";
        fs::permissions(stub, fs::perms::owner_all);
    }
    const struct {
        std::string args;
        int status;
        std::string usage;  // how standard output (or, for status 2, standard error) starts
    } cases[] = {
        {"play.sh --help", 0, "usage: scripts/play.sh"},
        {"play.sh --fullscreen -h", 0, "usage: scripts/play.sh"},
        {"test.sh --help", 0, "usage: scripts/test.sh"},
        {"test.sh -h", 0, "usage: scripts/test.sh"},
        {"test.sh --bogus", 2, "test.sh: unexpected argument '--bogus'"},
        {"web.sh --help", 0, "usage: scripts/web.sh"},
        {"web.sh --port " + std::to_string(port), 1,
         "web.sh: port " + std::to_string(port) +
             " on 127.0.0.1 is already in use; choose another with --port N"},
    };
    for (const auto& c : cases) {
        fs::remove(calls);
        const std::string out = (dir / "out").string();
        const std::string err = (dir / "err").string();
        const std::string command = "PATH='" + (dir / "bin").string() + ":/usr/bin:/bin' " +
                                    DRUML_SOURCE_DIR "/scripts/" + c.args + " >" + out + " 2>" +
                                    err;
        const int raw = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status) << c.args;
        EXPECT_EQ(ReadFile(c.status == 0 ? out : err).rfind(c.usage, 0), 0u) << c.args;
        EXPECT_FALSE(fs::exists(calls)) << c.args << " called " << ReadFile(calls.string());
    }
    ::close(holder);
    fs::remove_all(dir);
}

}  // namespace
