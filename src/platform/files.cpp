#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ascii_case.h"

namespace {

std::string Root = ".";

// Splits a DOS path into components, refusing anything that could leave the data root.
bool SplitDosPath(const char* dosPath, std::vector<std::string>& parts) {
    std::string current;
    bool any = false;
    for (const char* p = dosPath;; ++p) {
        const char c = *p;
        if (c == '\\' || c == '/' || c == '\0') {
            if (current.empty()) {
                return false;  // leading, doubled or trailing separator: absolute or malformed
            }
            if (current == "..") {
                return false;
            }
            if (current != ".") {
                parts.push_back(current);
                any = true;
            }
            current.clear();
            if (c == '\0') {
                break;
            }
            continue;
        }
        if (c == ':') {
            return false;  // drive letters and devices
        }
        current += c;
    }
    return any;
}

// The entry of directory dir that a DOS program would mean by name: the exact spelling when it
// exists, else the first case-insensitive match in sorted order (so the choice is the same on
// every run when a directory has several spellings).
bool FindEntry(const std::string& dir, const std::string& name, std::string& found) {
    struct stat st;
    if (::stat((dir + "/" + name).c_str(), &st) == 0) {
        found = name;
        return true;
    }
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return false;
    }
    std::vector<std::string> matches;
    while (const dirent* e = ::readdir(d)) {
        if (SameIgnoringCase(name, e->d_name)) {
            matches.emplace_back(e->d_name);
        }
    }
    ::closedir(d);
    if (matches.empty()) {
        return false;
    }
    found = *std::min_element(matches.begin(), matches.end());
    return true;
}

bool IsReadOnlyMode(const char* mode) {
    return mode != nullptr && (std::strcmp(mode, "rb") == 0 || std::strcmp(mode, "r") == 0);
}

}  // namespace

std::FILE* DosOpenFile(const char* dosPath, const char* mode) {
    if (dosPath == nullptr || !IsReadOnlyMode(mode)) {
        return nullptr;
    }
    std::vector<std::string> parts;
    if (!SplitDosPath(dosPath, parts)) {
        return nullptr;
    }
    std::string path = Root;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string entry;
        if (!FindEntry(path, parts[i], entry)) {
            return nullptr;
        }
        path += "/" + entry;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            return nullptr;
        }
        const bool last = i + 1 == parts.size();
        if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) {
            return nullptr;
        }
    }
    // Symbolic links are followed: the lexical rule above keeps a name read from a file inside
    // the data directory, and where the directory's own links lead is its owner's choice (data
    // assembled from links is common).
    return std::fopen(path.c_str(), "rb");
}

void SetDataRoot(const std::string& directory) {
    Root = directory.empty() ? "." : directory;
}

const std::string& DataRoot() {
    return Root;
}
