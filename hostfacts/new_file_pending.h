#pragma once

// The platform's half of WriteFirstFreeFile.
#include "new_file.h"

#include <filesystem>
#include <string>

// What precedes the file name in path: its folder with the separator, or nothing.
std::filesystem::path FolderPart(const std::filesystem::path& path);

// Bytes on disk in a folder, not yet under any record's name: a file without a name
// where the system has them, otherwise one whose name starts with a dot and ends in
// ".tmp". Whatever is still pending goes when it does.
class PendingFile {
public:
    // named: always under a temporary name, as ReplaceName needs.
    PendingFile(const std::filesystem::path& folder, const std::string& bytes, bool named = false);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The system's words when the bytes could not be put on disk, else empty.
    const std::string& failure() const { return m_failure; }

    // Gives the file name unless anything has it; reason gets the system's words on failure.
    NewFileOutcome GiveName(const std::filesystem::path& name, std::string& reason);
    // Gives a named pending file the name, replacing any file that has it.
    NewFileOutcome ReplaceName(const std::filesystem::path& name, std::string& reason);

private:
    // GiveName where the system can neither link nor rename without replacing.
    NewFileOutcome TakeNameThenReplace(const std::filesystem::path& name, std::string& reason);
    // Makes the folder's names last through a power cut; nothing to do where the system does it.
    void SyncFolder() const;

    std::filesystem::path m_folder;
    std::filesystem::path m_temporary;  // the temporary name, empty when there is none
    std::string m_failure;
    int m_fd = -1;            // the open file, where it has no name yet
};
