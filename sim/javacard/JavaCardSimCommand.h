#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// "kestrova-sim javacard ...": the Java Card library stand-in's version and its answers for
// each reader. args starts after the word "javacard". Returns kestrova-sim's exit code.
int RunJavaCardCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The commands' lines for kestrova-sim's help.
const char* JavaCardCommandUsage();
