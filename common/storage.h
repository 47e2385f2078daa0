// Storage helpers over "\"-separated paths, mapped to native paths at this edge.
// Failures are reported through results, never thrown. Symbolic links are never followed
// by the tree operations. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravizo {

// "\" becomes the native separator ("/" on POSIX).
std::string nativePath(std::string_view path);

// Makes sure the folder and every folder above it exist. True when it exists afterwards;
// otherwise `why`, when given, says what stopped it.
bool createFolders(std::string_view path, std::string* why = nullptr);

// Deletes a file, or a folder with everything in it; a symbolic link is removed itself,
// never followed. Failures are ignored; true when nothing is left at the path.
bool deleteTree(std::string_view path);

// Whether a symbolic link stands anywhere along `relative` (a normalizedInside path) below
// `base`: at any of its leading components, and at the last one too when `includeLast`.
bool linkAlong(std::string_view base, std::string_view relative, bool includeLast);

struct FolderEntry {
    std::string name;
    bool isFolder = false;  // a link to a folder is not one
};

// The folder's entries in the order the file system lists them, without "." and "..";
// empty when the folder is missing.
std::vector<FolderEntry> listFolder(std::string_view folder);

// Whether something (file, folder or link) stands at path.
bool exists(std::string_view path);

// Whether path is a folder (a link to a folder is not).
bool isFolder(std::string_view path);

// Whether path is a regular file (a link is not).
bool isFile(std::string_view path);

// Whether `path`, with every symbolic link along it resolved, still lies inside the folder
// `root` (also resolved). The part of the path that does not exist yet is taken as written.
bool resolvesInside(std::string_view root, std::string_view path);

// Sum of the sizes of all regular files below the folder, at any depth; links are not
// followed. 0 when the folder is missing.
std::uint64_t treeSize(std::string_view folder);

// What a tree holds: the bytes treeSize counts, and every entry below the folder (files,
// folders, links and anything else), the folder itself not included.
struct TreeUsage {
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
};
TreeUsage treeUsage(std::string_view folder);

}  // namespace ravizo
