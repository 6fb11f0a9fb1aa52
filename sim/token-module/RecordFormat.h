#pragma once

#include <string>
#include <vector>

#include "sim/token-module/SimRecords.h"

// The text form of the store's files: sections in brackets, one "key=value" per line.
// Text values escape backslashes, control characters and bytes above 0x7E as \xHH; byte
// strings are hexadecimal. Readable and diffable, so that a broken state can be mended by
// hand. Unknown keys are ignored; a malformed file, or one without the closing "[end]"
// section (cut short), is refused as a whole.
namespace sim {

std::string FormatReaders(const std::vector<SimReader>& readers);
bool ParseReaders(const std::string& text, std::vector<SimReader>& readers);

// A token's file holds its objects while it has no object set; otherwise each object lies in
// a file of its own (objects put in the token's file by hand are read all the same).
std::string FormatToken(const SimToken& token);
bool ParseToken(const std::string& text, SimToken& token);
std::string FormatObjectFile(const SimObject& object);
bool ParseObjectFile(const std::string& text, SimObject& object);

std::string ToHex(const std::string& bytes);
// False for an odd number of digits or a character that is not a hexadecimal digit.
bool FromHex(const std::string& text, std::string& bytes);

}  // namespace sim
