// The files the show opens by name, as DOS paths under the data directory, derived from the
// running order: the module, the loading picture, the five scenes and the pictures. (Texture
// pictures are named by the scenes.)
#pragma once
#include <array>
#include <cstddef>

#include "driver/running_order.h"

// The pictures in the order they are shown, the loading picture first.
inline constexpr std::array<const char*,
                            1 + CountOfKind(ORDER_PICTURE) + CountOfKind(ORDER_BACKDROP)>
    kShowPictures = [] {
        std::array<const char*, 1 + CountOfKind(ORDER_PICTURE) + CountOfKind(ORDER_BACKDROP)>
            files{};
        size_t n = 0;
        files[n++] = kPictureBadgrobb;
        for (const RunningOrderStep& s : kRunningOrder) {
            if (s.kind != ORDER_SCENE) {
                files[n++] = s.file;
            }
        }
        return files;
    }();

// All of them, in the order the show first opens them: what a data directory must hold.
inline constexpr std::array<const char*, 1 + kShowPictures.size() + kSceneFiles.size()> kShowFiles =
    [] {
        std::array<const char*, 1 + kShowPictures.size() + kSceneFiles.size()> files{};
        size_t n = 0;
        files[n++] = kMusicFile;
        files[n++] = kShowPictures[0];
        for (const char* scene : kSceneFiles) {
            files[n++] = scene;
        }
        for (size_t i = 1; i < kShowPictures.size(); ++i) {
            files[n++] = kShowPictures[i];
        }
        return files;
    }();
