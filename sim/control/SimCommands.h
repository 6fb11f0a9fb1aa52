#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// kestrova-sim: the control tool of the simulated readers and tokens.
namespace simcontrol {

enum ExitCode {
    EXIT_OK = 0,
    EXIT_FAILED = 1,  // the store refused or could not do it
    EXIT_USAGE = 2,   // bad arguments
};

// Runs one command (the program's arguments without the program name); PINs given as "-"
// are read from input, one line each.
int RunSimCommand(const std::vector<std::string>& arguments, std::istream& input, std::ostream& out,
                  std::ostream& err);

}  // namespace simcontrol
