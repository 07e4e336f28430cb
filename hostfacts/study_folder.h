#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "outcome.h"

// What the check before a session asks of the study folder; one file per platform.

// The working folder as the system names it, for messages.
std::string WorkingFolder();

// A folder (or a link to one) is at path; "" is the working folder.
bool IsFolder(const std::string& path);

// Anything at all has the name, a broken link included.
bool NameExists(const std::string& path);

// Bytes the user may still write in the folder, or nothing when it cannot be read.
std::optional<std::uint64_t> FreeBytes(const std::string& folder);

// Puts a few bytes on disk in folder the way a save does, then drops them, so that no
// name is left behind.
Outcome<> ProbeNewFile(const std::string& folder);
