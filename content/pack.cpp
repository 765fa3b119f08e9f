/*
 * Gathers the generated soundtrack, pictures and scenes into one in-memory list, which is then
 * written out file by file under a root directory.
 */
#include "content/pack.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "content/pictures.h"
#include "content/scenes.h"
#include "platform/whole_file.h"

namespace content {

std::vector<PackFile> BuildPack() {
    std::vector<PackFile> files;
    files.push_back({"music/try6.s3m", WriteS3m(BuildMusic())});
    for (PackFile& f : BuildPictures()) {
        files.push_back(std::move(f));
    }
    for (PackFile& f : BuildScenes()) {
        files.push_back(std::move(f));
    }
    return files;
}

bool WritePack(const std::string& root, std::string& error) {
    namespace fs = std::filesystem;
    std::vector<PackFile> files = BuildPack();
    // Stops at the first failure; files already written before it stay on disk.
    for (const PackFile& f : files) {
        fs::path target = fs::path(root) / f.path;
        std::error_code ec;
        // For root "out" and "music/try6.s3m" this makes "out/music". An existing directory is no
        // error, so ec is tested, not the return value.
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            error =
                "cannot create directory " + target.parent_path().string() + ": " + ec.message();
            return false;
        }
        if (!WriteFileWhole(target.string(), f.bytes.data(), f.bytes.size())) {
            // Saved at once, since building the message below may change errno.
            const int reason = errno;
            error = "cannot write " + target.string() + ": " + std::strerror(reason);
            if (reason == EEXIST) {
                error += " (" + PartName(target.string()) + " is in the way; remove it)";
            }
            return false;
        }
    }
    return true;
}

}  // namespace content
