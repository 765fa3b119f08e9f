// Where the show's files are looked for: the --data check, the default, and the list of the
// show's files a directory lacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Part of the programs, not of a library: compiled in here.
#include "app/data_dir.cpp"
#include "driver/show_files.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory that lives as long as the object. The process id in its name keeps test
// processes running side by side apart, and clearing it first removes what an earlier process with
// the same id left behind.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& name)
        : path(fs::path(DRUML_BINARY_DIR) / (name + "." + std::to_string(getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    void Folder(const char* name) const { fs::create_directories(path / name); }
    void File(const char* name) const {
        fs::create_directories((path / name).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before the code under test looks for it.
        std::ofstream(path / name) << "x";
    }
};

TEST(DataDir, GivenDirectories) {
    const struct {
        const char* name;
        std::vector<const char*> folders;
        std::vector<const char*> files;
        bool usable;
        const char* errorPart;
    } cases[] = {
        {"empty", {}, {}, false, "holds none of music/, scenes/, textures/"},
        {"unrelated folders", {"docs", "Music2"}, {}, false, "holds none"},
        {"files named like the folders", {}, {"music", "scenes", "textures"}, false, "holds none"},
        {"one folder is enough", {"textures"}, {}, true, ""},
        {"any case, as DOS matches", {"SCENES"}, {}, true, ""},
        {"all three", {"music", "Scenes", "textures"}, {}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("data_dir_given");
        for (const char* f : c.folders) {
            dir.Folder(f);
        }
        for (const char* f : c.files) {
            dir.File(f);
        }
        std::string error;
        EXPECT_EQ(CheckGivenDataDir(dir.path.string(), error), c.usable);
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        if (!c.usable) {
            EXPECT_NE(error.find(dir.path.string()), std::string::npos) << error;
        }
    }
    std::string error;
    EXPECT_FALSE(CheckGivenDataDir("/nonexistent/druml", error));
    EXPECT_EQ(error, "--data /nonexistent/druml: not a directory");
}

TEST(DataDir, DefaultIsTheCurrentDirectoryOnlyWhenItHoldsAllThreeFolders) {
    const fs::path before = fs::current_path();
    for (const bool all : {true, false}) {
        TempDir dir("data_dir_default");
        dir.Folder("MUSIC");
        dir.Folder("scenes");
        if (all) {
            dir.Folder("Textures");
        }
        fs::current_path(dir.path);
        // The expected path is read back from the system and not taken from dir.path, as the
        // current directory may be reported in another form, with symbolic links resolved. The
        // second pass lacks textures and so must fall back to pack.
        EXPECT_EQ(DefaultDataDir(), all ? fs::current_path().string() : std::string("pack"));
        // Leaves the directory before the end of the pass destroys dir and removes it. EXPECT_EQ
        // does not return on failure, so this line is reached either way.
        fs::current_path(before);
    }
}

TEST(DataDir, MissingShowFilesAreNamedInTheOrderTheShowOpensThem) {
    TempDir dir("data_dir_missing");
    for (const char* file :
         {"MUSIC/Try6.S3M", "scenes/cred.3ds", "scenes/bah.3ds", "scenes/bah2.3ds",
          "scenes/dog.3ds", "textures/badgrobb.gif", "textures/log.gif", "textures/open.gif",
          "textures/credits.gif", "textures/grobb3.gif", "textures/grobb1.gif"}) {
        dir.File(file);
    }
    dir.Folder("scenes/bird.3ds");  // a folder is not the file
    SetDataRoot(dir.path.string());
    const std::vector<std::string> missing = MissingShowFiles();
    EXPECT_EQ(missing, (std::vector<std::string>{"scenes/bird.3ds", "textures/grobb2.gif",
                                                 "textures/killer.gif"}));
    EXPECT_EQ(MissingShowFilesNote(dir.path.string() + "/.", missing),
              "druml: 3 of the show's " + std::to_string(kShowFiles.size()) + " files missing in " +
                  dir.path.string() +
                  ": scenes/bird.3ds textures/grobb2.gif textures/killer.gif\n");
    EXPECT_EQ(MissingShowFilesNote(dir.path.string(), {}), "");

    SetDataRoot(DRUML_BINARY_DIR "/pack");
    EXPECT_TRUE(MissingShowFiles().empty());
}

}  // namespace
