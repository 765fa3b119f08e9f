/*
 * Settles which directory the show's files are read from and reports those it lacks. Folders are
 * counted by pointing the shared data root at a candidate, so choosing a directory can move that
 * root. MissingShowFiles looks under whatever the root is at that moment, so the caller sets it to
 * the chosen directory first.
 */
#include "app/data_dir.h"

#include <filesystem>
#include <system_error>

#include "driver/show_files.h"
#include "platform/files.h"

#ifndef DRUML_DEFAULT_PACK
#define DRUML_DEFAULT_PACK "pack"
#endif

namespace {

const char* const kDataFolders[] = {"music", "scenes", "textures"};

// How many of the three folders dir holds. Leaves the data root at dir.
int DataFoldersIn(const std::string& dir) {
    SetDataRoot(dir);
    int found = 0;
    for (const char* folder : kDataFolders) {
        found += DosDirectoryExists(folder) ? 1 : 0;
    }
    return found;
}

}  // namespace

bool CheckGivenDataDir(const std::string& dir, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        error = "--data " + dir + ": not a directory";
        return false;
    }
    // One folder is enough here, while DefaultDataDir asks for all three.
    if (DataFoldersIn(dir) == 0) {
        error = "--data " + dir + ": holds none of music/, scenes/, textures/";
        return false;
    }
    return true;
}

std::string DefaultDataDir() {
    std::error_code ec;
    const std::string current = std::filesystem::current_path(ec).string();
    if (!ec && DataFoldersIn(current) == 3) {
        // When the test fails, the root may still point at the current directory although the pack
        // is returned.
        return current;
    }
    return DRUML_DEFAULT_PACK;
}

std::vector<std::string> MissingShowFiles() {
    std::vector<std::string> missing;
    for (const char* dosPath : kShowFiles) {
        // Opening the file, not just looking it up, also counts one that can't be read as missing.
        if (std::FILE* file = DosOpenFile(dosPath, "rb")) {
            std::fclose(file);
            continue;
        }
        std::string path = dosPath;
        for (char& c : path) {
            c = c == '\\' ? '/' : c;
        }
        missing.push_back(path);
    }
    return missing;
}

std::string MissingShowFilesNote(const std::string& dir, const std::vector<std::string>& missing) {
    if (missing.empty()) {
        return {};
    }
    std::error_code ec;
    // From /srv, "./pack/" becomes "/srv/pack/", and the final slash is then dropped; a bare "/"
    // is kept.
    std::string where = std::filesystem::absolute(dir, ec).lexically_normal().string();
    if (ec || where.empty()) {
        where = dir;
    } else if (where.size() > 1 && where.back() == '/') {
        where.pop_back();
    }
    std::string note = "druml: " + std::to_string(missing.size()) + " of the show's " +
                       std::to_string(std::size(kShowFiles)) + " files missing in " + where + ":";
    for (const std::string& path : missing) {
        note += " " + path;
    }
    return note + "\n";
}
