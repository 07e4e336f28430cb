#pragma once

#include "identity.h"
#include "task.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The check of a study folder before a session: what the task would do with the
// pictures, the records and this machine, judged by the task's own code.

enum class Severity {
    Ok,
    Warning,  // worth knowing, but the session runs as it would anyway
    Problem,  // a session cannot run as is
};

struct Finding {
    Severity severity = Severity::Ok;
    std::string text;
};

// The pictures in the working folder's tangram/.
std::vector<Finding> PictureFindings(const Stimuli& stimuli);

// Saving records under prefix; given is whether the command line named the prefix.
std::vector<Finding> RecordFindings(const std::string& prefix, const std::string& unheld, bool given);

// The press logs beside the records in the folder records under prefix go to: a log
// without its record, and a record without its log started once logs were kept (no
// earlier than the first record that has one), are warnings. Nothing without either.
std::vector<Finding> PressLogFindings(const std::string& prefix);

// This machine as the record shows it. No monitor: there was no display to ask.
// font: the family that draws text asked for in the board's font.
std::vector<Finding> MachineFindings(const MachineIdentity& identity, const std::string& username,
                                     const std::optional<MonitorFacts>& monitor, const std::string& font);

// One finding a line, then the summary.
void PrintFindings(const std::vector<Finding>& findings, std::ostream& out);

// What only a front end can tell.
struct CheckFrontEnd {
    std::function<std::optional<MonitorFacts>()> monitor;
    std::function<std::string()> boardFont;
    // Draws the board with these pictures as the bytes of a PNG file. Empty where the
    // front end cannot draw it.
    std::function<Outcome<std::string>(Stimuli stimuli)> drawBoard;
};

// The file the board's picture goes to, in the study folder.
inline constexpr const char* kBoardPictureName = "tangram-check-board.png";

// Writes the report to standard output and errors to standard error; code, or 2
// when the report could not be written whole (a full disk, a closed output).
int WriteReport(const std::string& report, const std::string& errors, int code);

// tangram-check with its arguments (arguments[0] is the program). Returns the exit code.
// unheld: per argument, why the system's 8-bit text could not hold it as typed.
int RunStudyCheck(const std::vector<std::string>& arguments, const CheckFrontEnd& frontEnd, std::ostream& out,
                  std::ostream& err, const std::vector<std::string>& unheld = {});
