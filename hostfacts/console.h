#pragma once

#include "outcome.h"

#include <string>
#include <vector>

// A console program started by a double-click gets a console window of its own,
// which closes the moment it ends; started from a prompt or a script it shares one.

// The process is alone on its console and reads keys from it: its window would
// close, unread, when it ends.
bool ConsoleClosesWithProgram();

// The decision itself: processes is how many share the console.
bool ConsoleClosesWithProgram(unsigned long processes, bool keyboardInput);

// Returns once a key is pressed on the console.
void WaitForKey();

// Writes 8-bit local text to standard output (or standard error): a console shows
// it in its own characters, a file or a pipe gets the bytes as they are. Fails, with
// the system's words, unless every byte was handed on.
Outcome<> WriteLocalText(const std::string& text, bool toErrors = false);

// The same for UTF-8 text.
Outcome<> WriteUtf8Text(const std::string& text, bool toErrors = false);

// Closes standard output after its last write: some file systems report a write that
// failed only then.
Outcome<> CloseStandardOutput();

// The program's arguments, its own name left out, as UTF-8 whatever the code page
// (on Linux, as the bytes given).
std::vector<std::string> ArgumentsInUtf8(int argc, char* argv[]);
