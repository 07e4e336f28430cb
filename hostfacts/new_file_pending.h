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

    // Whether the bytes are on disk, with the system's words when they are not.
    const Outcome<>& onDisk() const { return m_onDisk; }

    using Naming = Outcome<Nothing, NewFileStatus>;
    // Gives the file name unless anything has it.
    Naming GiveName(const std::filesystem::path& name);
    // Gives a named pending file the name, replacing any file that has it.
    Naming ReplaceName(const std::filesystem::path& name);

private:
    // GiveName where the system can neither link nor rename without replacing.
    Naming TakeNameThenReplace(const std::filesystem::path& name);
    // Makes the folder's names last through a power cut; nothing to do where the system does it.
    void SyncFolder() const;

    std::filesystem::path m_folder;
    std::filesystem::path m_temporary;  // the temporary name, empty when there is none
    Outcome<> m_onDisk;
    int m_fd = -1;            // the open file, where it has no name yet
};

// Gives a file another name in its folder unless anything has that name: at any moment,
// a kill included, the file is under one of the two (or, on a disk that can neither
// rename without replacing nor link, the new name may be left empty beside the old).
PendingFile::Naming MoveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
