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
    // Where a file found under the second's name for a first that is not there goes,
    // for n = 1, 2, ...: a name nothing takes for a first or a second.
    std::function<std::string(const std::string& second, std::int64_t n)> asideFor;
};

// A first file saved (or not) with its second: when the first is, whether the second
// got its name (the reason when not), and where a file left under that name went.
struct NewPair : NewFile {
    std::string second;
    Outcome<> secondNamed;
    std::string setAside;
};

// The same, with beside's bytes under beside.nameFor(name) for the name taken; a number
// is free when the first's name is. Both files reach the disk before either is named.
// A file already under the second's name (whose first is gone) is moved aside first,
// never replaced or removed; then the first is named, then the second, so that at any
// moment the folder holds both, neither, or the first alone, never a second beside a
// first it does not go with. When the second's name cannot be given once the first is
// saved, the first stays, alone, and secondNamed says why. A failure to put either on
// the disk names the file that could not be written.
NewPair WriteFirstFreeFile(const std::function<std::string(std::int64_t)>& nameFor, std::int64_t last,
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
