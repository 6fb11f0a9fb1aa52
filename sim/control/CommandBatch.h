#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace simcontrol {

// "kestrova-sim batch": one process runs the commands of its input, one a line, in turn, for a
// caller (a test) that sets up many readers and tokens, where a process for each command would
// cost more than the commands themselves. A line's words are split as a shell splits them
// (quotes and backslashes; nothing is expanded). After each command's own output comes a NUL
// byte and its exit code on a line of its own, so that the caller knows where an answer ends
// whatever it holds. A PIN given as "-" is the next line of the input.
class CCommandBatch {
public:
    CCommandBatch(std::istream& input, std::ostream& out, std::ostream& err);

    // Runs every line until the input ends; EXIT_OK, or EXIT_USAGE when it had arguments.
    int Run(const std::vector<std::string>& arguments);

    // The line's words; false (with the reason) for a quote left open or a backslash at its end.
    static bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error);

private:
    int RunLine(const std::string& line);

    std::istream& m_input;
    std::ostream& m_out;
    std::ostream& m_err;
};

}  // namespace simcontrol
