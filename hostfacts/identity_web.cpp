#include "identity.h"

// Nor who is logged in: empty, not the desktop's "Unknown", which would read as a
// name the system could not give.
std::string CurrentUserName()
{
    return {};
}
