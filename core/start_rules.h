#pragma once

#include "local_date_time.h"
#include "outcome.h"

#include <string>
#include <vector>

// The result file's base name when the command line names none: za_ravuroz_yyyymmdd_hhnnss.
std::string ClockPrefix(const LocalDateTime& now);

// Which of arguments 1 to 20 (arguments[0] is the program) gives the prefix: the last
// that contains "file=", or 0 when none does.
std::size_t PrefixArgument(const std::vector<std::string>& arguments);

// The prefix after arguments 1 to 20 (arguments[0] is the program): the last
// argument that contains "file=" gives the text after its first "file=".
std::string OutputPrefixFromArguments(const std::vector<std::string>& arguments, std::string prefix);

// Fails when the word after the one that names the prefix has no "file=": a blank in
// the name, which the command line took for a separator (file=P 07 gives P). The
// reason is the whole error box's text.
Outcome<> CheckPrefixWords(const std::vector<std::string>& arguments);

// Fails, with the reason, when no record could ever be saved under the names prefix
// gives; works when the first name could be created. Only the name is judged here;
// whether the folder takes a file is the host's to find. unheld: why the
// prefix's argument could not be kept as typed in the system's 8-bit text, where it
// could not.
Outcome<> CheckOutputPrefix(const std::string& prefix, const std::string& unheld = {});

// The error box's text for a prefix that failed CheckOutputPrefix with reason: 8-bit
// local text naming the prefix and the reason.
std::string OutputPrefixMessage(const std::string& prefix, const std::string& reason);

// The start-up box's text when the arguments' prefix (given, as OutputPrefixFromArguments
// made it) could name no record, or empty; unheld as for CheckOutputPrefix.
std::string StartRefusal(const std::vector<std::string>& arguments, const std::string& prefix,
                         const std::string& unheld = {});

// A page's address judged before its start screen: the box's text, or empty. A code
// given empty (file= and nothing after it) is refused, since it would name the records
// _001.txt, which no one meant; any other as CheckOutputPrefix judges it, the box naming
// it as shown (the prefix as the page can show it).
std::string AddressRefusal(const std::vector<std::string>& arguments, const std::string& prefix,
                           const std::string& shown);

// A page's address whose code is given under its key in other letters (FILE=P01) is a
// slip, not a wish for the clock's name: the box's text naming that key, or empty where
// the address has file= itself or no such key. keys: the address's keys in order.
std::string MisspeltCodeKey(const std::vector<std::string>& keys);

// The start-up box's text when no record can be made in the folder the prefix's records
// go to (shown: that folder as a box names it), for the system's reason.
std::string SaveFolderRefusal(const std::string& prefix, const std::string& shown, const std::string& reason);

// The prefix as messages show it: a long one cut, control characters as '?'.
std::string ShownPrefix(const std::string& prefix);
