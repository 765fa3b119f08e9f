/*
 * Gathers the encoded music, pictures and scenes into one list in memory, then puts each entry on
 * disk under a root directory. WritePack builds the whole list before it touches the disk. It
 * stops at the first failure, and files already renamed into place stay there.
 */
#include "content/pack.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "content/pictures.h"
#include "content/scenes.h"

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
    for (const PackFile& f : files) {
        fs::path target = fs::path(root) / f.path;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            error =
                "cannot create directory " + target.parent_path().string() + ": " + ec.message();
            return false;
        }
        fs::path temp = target;
        // The temporary sits beside its target, so the rename stays within one directory and
        // happens only after the bytes are written.
        temp += ".part";
        std::FILE* out = std::fopen(temp.string().c_str(), "wb");
        if (!out) {
            error = "cannot write " + temp.string();
            return false;
        }
        bool ok = std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
        // fclose stands first so that it runs even after a short write; it flushes buffered data,
        // so a full disk may show only here.
        ok = (std::fclose(out) == 0) && ok;
        if (!ok) {
            fs::remove(temp, ec);
            error = "cannot write " + target.string();
            return false;
        }
        fs::rename(temp, target, ec);
        if (ec) {
            fs::remove(temp, ec);
            error = "cannot write " + target.string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

}  // namespace content
