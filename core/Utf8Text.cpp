/*
 * Decodes possibly broken UTF-8 through the platform's replacing converter.
 */
#include "core/Utf8Text.h"

#include <string>

#include "platform/TextEncoding.h"

wxString Utf8TextReplacing(const char* bytes, size_t length)
{
    return wxString(platform::WideFromUtf8Replacing(std::string(bytes, length)));
}
