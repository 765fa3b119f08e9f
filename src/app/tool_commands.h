// The druml-tool commands; each gets the arguments after its name and returns the exit status.
#pragma once
#include <cstdint>

// What `druml-tool bench` measures, as its options set it.
struct BenchOptions {
    const char* data = nullptr;   // the show's files
    bool json = false;            // one JSON object instead of the table
    double seconds = 0.5;         // each measurement runs at least this long
    uint32_t frames = 0;          // the first frames of each scene only; 0 for all
    const char* scene = nullptr;  // cred, bah, bah2, dog or bird; nullptr for all five
};

int ToolPicture(int argc, char** argv);
int ToolScene(int argc, char** argv);
int ToolRender(int argc, char** argv);
int ToolBench(int argc, char** argv);
int RunBench(const BenchOptions& options);
int ToolSheet(int argc, char** argv);
int ToolVerify(int argc, char** argv);
