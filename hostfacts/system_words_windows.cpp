/*
 * Turns a Windows error code into message text through FormatMessageA, falling back to the bare
 * number when the system gives no words.
 */
#include "system_words_windows.h"

std::string SystemWords(DWORD error)
{
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        --length;
    std::string reason(text, length);
    if (reason.empty())
        reason = "system error " + std::to_string(error);
    return reason;
}
