/*
 * Takes the system's 8-bit text as UTF-8, leaving decoding to FirstUtf8Character.
 */
#include "local_text.h"

LocalCharacter FirstLocalCharacter(std::string_view text)
{
    return FirstUtf8Character(text);
}
