// Where druml and druml-tool look for the show's files: one rule for both programs.
#pragma once
#include <string>
#include <vector>

// A data directory holds music/, scenes/ and textures/ (matched in any case, as the program's
// DOS paths are). A directory given with --data must exist and hold at least one of them;
// false with the reason (naming DIR) otherwise.
bool CheckGivenDataDir(const std::string& dir, std::string& error);
// Without --data: the current directory when it holds all three, else the content pack built
// with the program.
std::string DefaultDataDir();
// The files of the show (its module, scenes and pictures) that the data root lacks, as paths
// relative to it with '/' separators, in the order the show opens them.
std::vector<std::string> MissingShowFiles();
// One line for standard error naming the missing files and the directory tried; empty when
// nothing is missing.
std::string MissingShowFilesNote(const std::string& dir, const std::vector<std::string>& missing);
