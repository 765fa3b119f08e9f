// The files the show opens by name, as DOS paths under the data directory: the module, the five
// scenes and the pictures of the running order. (Texture pictures are named by the scenes.)
#pragma once

inline constexpr char kMusicFile[] = "music\\try6.s3m";
inline constexpr const char* kSceneFiles[5] = {
    "scenes\\cred.3ds", "scenes\\bah.3ds",  "scenes\\bah2.3ds",
    "scenes\\dog.3ds",  "scenes\\bird.3ds",
};
inline constexpr char kPictureBadgrobb[] = "textures\\badgrobb.gif";
inline constexpr char kPictureLog[] = "textures\\log.gif";
inline constexpr char kPictureOpen[] = "textures\\open.gif";
inline constexpr char kPictureCredits[] = "textures\\credits.gif";
inline constexpr char kPictureGrobb3[] = "textures\\grobb3.gif";
inline constexpr char kPictureGrobb1[] = "textures\\grobb1.gif";
inline constexpr char kPictureGrobb2[] = "textures\\grobb2.gif";
inline constexpr char kPictureKiller[] = "textures\\killer.gif";

// All of them, in the order the show first opens them: what a data directory must hold.
inline constexpr const char* kShowFiles[] = {
    kMusicFile,     kPictureBadgrobb, kSceneFiles[0], kSceneFiles[1], kSceneFiles[2],
    kSceneFiles[3], kSceneFiles[4],   kPictureLog,    kPictureOpen,   kPictureCredits,
    kPictureGrobb3, kPictureGrobb1,   kPictureGrobb2, kPictureKiller,
};
