#pragma once

#include "winapi.h"

#include <string>

// The system's words for an error code, without the closing full stop.
std::string SystemWords(DWORD error);
