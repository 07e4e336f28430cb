#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "outcome.h"

enum class NewFileStatus { Written, NameTaken, Failed };

// The name written, or the one that could not be; the reason is the system's words
// when the status is Failed.
using NewFile = Outcome<std::string, NewFileStatus>;
static_assert(NewFileStatus {} == NewFileStatus::Written, "an outcome's first status means it worked");

// Saves bytes under the first of nameFor(1), nameFor(2), ... nameFor(last) that nothing
// has; all the names lie in one folder. The bytes reach the disk first under no name,
// or under a temporary one that ends in ".tmp" and starts with a dot, and are then given
// the name by a step that fails when the name exists. So at any moment, a kill or a
// power cut included, a name holds nothing or the whole of bytes, and nothing is ever
// replaced. Requests to terminate the process wait until it is done.
NewFile WriteFirstFreeFile(const std::function<std::string(std::int64_t)>& nameFor, std::int64_t last,
                           const std::string& bytes);

// A second file that goes with the first, under a name made from the first's.
struct FileBeside {
    std::function<std::string(const std::string& name)> nameFor;
    std::string bytes;
};

// The same, with beside's bytes under beside.nameFor(name) for the name taken; a number
// is free only when both names are. Both files reach the disk before either is named,
// and the first is named first, so that at any moment the folder holds both, neither,
// or the first alone, never the second without the first. When the second's name cannot
// be given once the first is saved, the first stays, alone. A failure to put either on
// the disk names the file that could not be written.
NewFile WriteFirstFreeFile(const std::function<std::string(std::int64_t)>& nameFor, std::int64_t last,
                           const std::string& bytes, const FileBeside& beside);

// The same for one name: NameTaken when anything of that name exists.
NewFile WriteNewFile(const std::string& path, const std::string& bytes);

// Puts bytes under path, replacing whatever file has that name, so that at any moment,
// a kill or a power cut included, path holds its old contents or the whole of bytes.
// The outcome's value is the path's UTF-8 text.
NewFile ReplaceFileWhole(const std::filesystem::path& path, const std::string& bytes);

// Fails when no file could ever be made at path on this system although each name in
// it is short enough: the whole path is longer than the system's file calls take.
Outcome<> CheckPathLength(const std::string& path);
