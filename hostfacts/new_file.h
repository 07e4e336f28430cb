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

// The same for one name: NameTaken when anything of that name exists.
NewFile WriteNewFile(const std::string& path, const std::string& bytes);

// Puts bytes under path, replacing whatever file has that name, so that at any moment,
// a kill or a power cut included, path holds its old contents or the whole of bytes.
// The outcome's value is the path's UTF-8 text.
NewFile ReplaceFileWhole(const std::filesystem::path& path, const std::string& bytes);

// Fails when no file could ever be made at path on this system although each name in
// it is short enough: the whole path is longer than the system's file calls take.
Outcome<> CheckPathLength(const std::string& path);
