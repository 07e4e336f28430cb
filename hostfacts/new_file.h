#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

enum class NewFileOutcome { Written, NameTaken, Failed };

struct NewFileResult {
    NewFileOutcome outcome = NewFileOutcome::Failed;
    std::string reason;  // the system's words when the outcome is Failed
    std::string path;    // the name written, or the one that could not be
};

// Saves bytes under the first of nameFor(1), nameFor(2), ... nameFor(last) that nothing
// has; all the names lie in one folder. The bytes reach the disk first under no name,
// or under a temporary one that ends in ".tmp" and starts with a dot, and are then given
// the name by a step that fails when the name exists. So at any moment, a kill or a
// power cut included, a name holds nothing or the whole of bytes, and nothing is ever
// replaced. Requests to terminate the process wait until it is done.
NewFileResult WriteFirstFreeFile(const std::function<std::string(std::int64_t)>& nameFor, std::int64_t last,
                                 const std::string& bytes);

// The same for one name: NameTaken when anything of that name exists.
NewFileResult WriteNewFile(const std::string& path, const std::string& bytes);

// Puts bytes under path, replacing whatever file has that name, so that at any moment,
// a kill or a power cut included, path holds its old contents or the whole of bytes.
// The result's path is its UTF-8 text.
NewFileResult ReplaceFileWhole(const std::filesystem::path& path, const std::string& bytes);

// Why no file could ever be made at path on this system although each name in it is
// short enough: the whole path is longer than the system's file calls take. Empty
// when it is not.
std::string PathLengthProblem(const std::string& path);
