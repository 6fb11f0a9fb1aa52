/*
 * Runs the batch command: Run reads the input one line at a time, RunLine splits each line with
 * SplitWords and passes the words to RunSimCommand together with the same input stream, and Run
 * then writes the NUL-and-code trailer. The input stream is shared, so a command that reads a PIN
 * from it consumes the following line.
 */
#include "sim/control/CommandBatch.h"

#include <istream>
#include <ostream>

#include "sim/control/SimCommands.h"

namespace simcontrol {

CCommandBatch::CCommandBatch(std::istream& input, std::ostream& out, std::ostream& err)
    : m_input(input), m_out(out), m_err(err)
{
}

int CCommandBatch::Run(const std::vector<std::string>& arguments)
{
    // Any argument at all is refused, because the commands come only from the input.
    if (!arguments.empty()) {
        m_err << "usage: kestrova-sim batch   (commands on standard input, one a line)\n";
        return EXIT_USAGE;
    }
    for (std::string line; std::getline(m_input, line);) {
        const int code = RunLine(line);
        // The trailer is written after every command, including failed ones. Flushing both streams
        // hands the caller the whole answer before the next line is read, so a caller waiting for
        // the NUL is not left waiting on buffered output.
        m_out << '\0' << code << '\n' << std::flush;
        m_err << std::flush;
    }
    return EXIT_OK;
}

int CCommandBatch::RunLine(const std::string& line)
{
    std::vector<std::string> words;
    std::string error;
    if (!SplitWords(line, words, error)) {
        m_err << "kestrova-sim batch: " << error << '\n';
        return EXIT_USAGE;
    }
    // The check runs on the split words, so a quoted "batch" is refused too, before anything
    // reaches RunSimCommand.
    if (!words.empty() && words[0] == "batch") {
        m_err << "kestrova-sim batch: a batch runs no batch\n";
        return EXIT_USAGE;
    }
    // A command that fails in a way of its own ends only that command, never the batch.
    try {
        return RunSimCommand(words, m_input, m_out, m_err);
    } catch (const std::exception& failure) {
        // The exception's message goes to the error stream, and the command counts as EXIT_FAILED.
        m_err << "kestrova-sim: " << failure.what() << '\n';
        return EXIT_FAILED;
    }
}

bool CCommandBatch::SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    words.clear();
    std::string word;
    bool inWord = false;
    char quote = 0;
    // The line  a 'b c'd "x\y"  gives the three words a, b cd and x\y: outside quotes, adjacent
    // pieces join into one word, and inside double quotes a backslash before y is kept.
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside single quotes every character is literal up to the closing quote, including a
        // backslash.
        if (quote == '\'' && c != '\'') {
            word += c;
        } else if (quote == '"' && c != '"' && c != '\\') {
            word += c;
        } else if (c == '\\' && quote != '\'') {
            // Outside single quotes, a backslash makes the next character literal, so a backslash
            // followed by a space keeps the space in the word.
            if (++i == line.size()) {
                error = "the line ends on a backslash";
                return false;
            }
            // Inside double quotes a backslash only takes away the meaning of these.
            if (quote == '"' && std::string("\"\\$`").find(line[i]) == std::string::npos)
                word += '\\';
            word += line[i];
            inWord = true;
        } else if (c == quote) {
            quote = 0;
        } else if (c == '\'' || c == '"') {
            // inWord is set on the opening quote, so that a bare '' still yields one empty word.
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            // A run of spaces or tabs separates words without producing empty ones.
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote) {
        error = std::string("a ") + quote + " quote is left open";
        return false;
    }
    if (inWord)
        words.push_back(word);
    return true;
}

}  // namespace simcontrol
