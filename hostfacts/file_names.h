#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"

// How this system names files, for checking a name before anything is saved under it.

// The characters that separate folders in a path.
std::string_view PathSeparators();

// The part of path whose characters must all be allowed in file names: the last
// name where only that is made, the whole path less any drive where every folder
// in it must be a valid name too.
std::string_view NamesToCheck(std::string_view path);

// Fails when the system keeps a file name for something else (a device), or would
// hide it (a leading dot on Linux).
Outcome<> CheckNotReserved(std::string_view name);

// Fails when path names a drive without saying which of its folders: a drive letter's
// colon with no separator after it (P:01), a file in whatever folder the drive last used.
Outcome<> CheckDriveNamesItsFolder(std::string_view path);

// Whether path lies among the system's names for devices and open files (/dev/stdout,
// /proc/self/fd/1), which take what is written into them and must never be replaced.
bool NamesDeviceOrOpenFile(std::string_view path);

// The same text for two paths exactly when they reach the same file or folder (hard
// links, links, other spellings); empty when it cannot be told.
std::string FileIdentity(const std::filesystem::path& path);

// Paths from text and back. The task keeps names in the system's 8-bit text (on
// Windows the ANSI code page, as its A calls take them); the collector keeps them in
// UTF-8, which holds any name. On Linux a path is its bytes, and these change nothing.
std::filesystem::path PathOfLocalText(const std::string& text);
std::filesystem::path PathOfUtf8(const std::string& text);
// A name Windows holds but UTF-8 cannot (an unpaired surrogate) gets U+FFFD.
std::string Utf8OfPath(const std::filesystem::path& path);
// The system's 8-bit text, as messages show names; what the code page lacks is '?'.
std::string LocalTextOfPath(const std::filesystem::path& path);

// What a path names, following links; fails when it is neither file nor folder.
enum class FileKind { File, Folder };
Outcome<FileKind> KindOfFile(const std::filesystem::path& path);

// A folder's entries, found in any order.
struct FolderEntry {
    std::filesystem::path path;  // the folder's path with the entry's name
    bool folder = false;         // a folder, or a link to one
    bool link = false;
};
Outcome<std::vector<FolderEntry>> FolderEntries(const std::filesystem::path& folder);

// fopen(path, "wb") for a name in any letters.
std::FILE* OpenForWriting(const std::filesystem::path& path);
