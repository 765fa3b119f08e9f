// druml-tool scene on fixture files: the tool's two differences from the show, and --frame.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/tds_fixture.h"

namespace {

// The tool's exit code and everything it wrote to standard output. A status of -1 means that it
// did not exit normally, for example when a signal ended it.
struct ToolRun {
    int status;
    std::string out;
};

// The command goes through the shell, so args is split at spaces and quoting is up to the caller.
// Standard error is dropped, which leaves only the tool's report in out.
ToolRun RunTool(const std::string& args) {
    std::string command = std::string(DRUML_TOOL_EXE) + " scene " + args + " 2>/dev/null";
    ToolRun run{-1, {}};
    std::FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    // Reading to end of file before pclose keeps the child from blocking on a full pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, n);
    }
    int status = pclose(pipe);
    // pclose returns a packed wait status, so an exit code of 1 has to be unpacked before it
    // compares equal to 1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(SceneTool, ReportsSceneWithoutCameraAndStepsFrames) {
    // The process id keeps test processes running at the same time out of each other's files.
    auto dir = std::filesystem::temp_directory_path() /
               ("druml_scene_tool." + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(dir);
    TdsWriter noCamera;
    // The finished bytes are copied into a fresh writer only to use its WriteFile.
    for (uint8_t b : tds::BuildMeshes({tds::Quad("box\"env")}, false)) {
        noCamera.U8(b);
    }
    ASSERT_TRUE(noCamera.WriteFile((dir / "nocam.3ds").string()));
    ToolRun run = RunTool((dir / "nocam.3ds").string() + " --no-textures");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"camera\":null"), std::string::npos);
    // The quote inside the mesh name must arrive escaped, or the report would not be valid JSON.
    EXPECT_NE(run.out.find("\"name\":\"box\\\"env\",\"id\":"), std::string::npos);
    EXPECT_EQ(RunTool((dir / "nocam.3ds").string()).status, 1);  // no material for its faces

    TdsWriter withCamera;
    for (uint8_t b : tds::BuildMeshes({tds::Quad("box")})) {
        withCamera.U8(b);
    }
    ASSERT_TRUE(withCamera.WriteFile((dir / "cam.3ds").string()));
    run = RunTool((dir / "cam.3ds").string() + " --no-textures --frame 12.5");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"frameTime\":12.5"), std::string::npos);
    EXPECT_NE(run.out.find("\"viewMatrix\":["), std::string::npos);
    EXPECT_EQ(RunTool((dir / "missing.3ds").string()).status, 1);
    // A bad frame number exits with 2, unlike the 1 of a missing file.
    for (const char* frame : {"x", "65536", "-1"}) {
        EXPECT_EQ(
            RunTool(std::string("--frame ") + frame + " " + (dir / "cam.3ds").string()).status, 2)
            << frame;
    }
    run = RunTool((dir / "cam.3ds").string() + " --no-textures --frame 65535");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"frameTime\":65535"), std::string::npos);
    // With an error_code, a failed cleanup does not throw and so cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
