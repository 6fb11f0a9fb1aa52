#include "integration/browser/BrowserProgram.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/FileDescriptor.h"

namespace {

// A wrapper is a few lines; a file larger than this is the program itself.
constexpr size_t kWrapperLimit = 64 * 1024;
// Wrappers that start wrappers; more hops than this is a loop.
constexpr int kMaxHops = 8;
// A value longer than any path is no program's name (and a variable made of itself twice, line
// after line, would otherwise double for every line).
constexpr size_t kMaxValueBytes = PATH_MAX;
// Files one script may make us look at in its search folders: a script that names programs
// line after line, or sets a search path of thousands of folders, costs no more than this.
constexpr size_t kMaxProbes = 4096;

using Variables = std::map<std::string, std::string>;

// What we know of the shell that would run the script: its variables, the search path among
// them, and how many more files a program search may look at.
struct ShellState {
    Variables variables;
    size_t probesLeft = kMaxProbes;
};

enum class ScriptTarget {
    None,           // the script execs nothing: it is the program itself
    Found,          // the program it execs
    Unknown,        // what it runs cannot be told
    Missing,        // what it runs does not exist
    NotExecutable,  // what it runs is there but cannot be run
};

// Found for a program the shell can run, Missing where nothing is, else NotExecutable.
ScriptTarget ProgramAt(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return ScriptTarget::Missing;
    return S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0 ? ScriptTarget::Found : ScriptTarget::NotExecutable;
}

bool IsNameStart(char c)
{
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsNameCharacter(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

bool IsOperatorCharacter(char c)
{
    return c == ';' || c == '&' || c == '|';
}

// The shell words of one line, quotes kept inside them; a comment ends the line.
std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    char quote = 0;
    const auto finish = [&] {
        if (!word.empty())
            words.push_back(word);
        word.clear();
    };
    for (const char c : line) {
        if (quote) {
            word += c;
            quote = c == quote ? 0 : quote;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            finish();
        } else if (c == '#' && word.empty()) {
            break;
        } else if (IsOperatorCharacter(c)) {
            if (word.empty() || !IsOperatorCharacter(word.back()))
                finish();
            word += c;
        } else {
            if (!word.empty() && IsOperatorCharacter(word.back()))
                finish();
            word += c;
            quote = c == '"' || c == '\'' ? c : 0;
        }
    }
    finish();
    return words;
}

// After these a new command begins.
bool StartsCommand(const std::string& previous)
{
    static const char* const kBefore[] = {"then", "else", "do", "{", "!"};
    if (IsOperatorCharacter(previous.front()))
        return true;
    for (const char* word : kBefore) {
        if (previous == word)
            return true;
    }
    return false;
}

// The word with its quotes removed and its variables replaced; false when its value depends on
// anything but variables the script set to known values (arguments, command output, globs).
bool ExpandWord(const std::string& word, const Variables& variables, std::string& value)
{
    value.clear();
    char quote = 0;
    for (size_t at = 0; at < word.size(); ++at) {
        const char c = word[at];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                value += c;
        } else if (c == '\'' && !quote) {
            quote = '\'';
        } else if (c == '"') {
            quote = quote ? 0 : '"';
        } else if (c == '$') {
            const bool braced = at + 1 < word.size() && word[at + 1] == '{';
            size_t end = at + (braced ? 2 : 1);
            const size_t start = end;
            if (end >= word.size() || !IsNameStart(word[end]))
                return false;
            while (end < word.size() && IsNameCharacter(word[end]))
                ++end;
            const auto known = variables.find(word.substr(start, end - start));
            if (known == variables.end() || (braced && (end >= word.size() || word[end] != '}')))
                return false;
            value += known->second;
            if (value.size() > kMaxValueBytes)
                return false;
            at = braced ? end : end - 1;
        } else if (c == '`' || c == '\\' || (!quote && (c == '*' || c == '?' || c == '[' || c == '~'))) {
            return false;
        } else {
            value += c;
        }
    }
    return quote == 0 && value.size() <= kMaxValueBytes;
}

// Where the shell would find a program named in the script: an absolute path as it stands, a
// bare name in the folders of PATH in their order (the script's own PATH where it sets one,
// else the one we run with). A path relative to wherever the script is started, a PATH we do
// not know, and a PATH folder that is not absolute (the folder the script is started in) before
// the program is found cannot be told. A search passes over files it cannot run, as the shell
// does; one that finds only such files is NotExecutable, one that finds nothing Missing.
ScriptTarget Locate(const std::string& name, ShellState& shell, std::string& path)
{
    if (name.empty() || (name.front() != '/' && name.find('/') != std::string::npos))
        return ScriptTarget::Unknown;
    if (name.front() == '/') {
        path = name;
        return ProgramAt(path);
    }
    const auto searchPath = shell.variables.find("PATH");
    if (searchPath == shell.variables.end())
        return ScriptTarget::Unknown;
    const std::string& folders = searchPath->second;
    ScriptTarget found = ScriptTarget::Missing;
    for (size_t begin = 0; begin <= folders.size();) {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos)
            end = folders.size();
        if (end == begin || folders[begin] != '/' || shell.probesLeft == 0)
            return ScriptTarget::Unknown;
        --shell.probesLeft;
        path = folders.substr(begin, end - begin) + "/" + name;
        const ScriptTarget here = ProgramAt(path);
        if (here == ScriptTarget::Found)
            return here;
        found = here == ScriptTarget::NotExecutable ? here : found;
        begin = end + 1;
    }
    return found;
}

// NAME=VALUE: the value is kept when it is a literal or "$(command -v NAME)", which is the
// program's path where the search finds it and empty where it finds nothing; any other value
// makes the variable unknown.
void Assign(const std::string& word, ShellState& shell)
{
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    std::string value = word.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    static const std::string kLookup = "$(command -v ";
    std::string found;
    if (value.rfind(kLookup, 0) == 0 && value.back() == ')') {
        const ScriptTarget target = Locate(value.substr(kLookup.size(), value.size() - kLookup.size() - 1), shell, found);
        if (target == ScriptTarget::Unknown)
            shell.variables.erase(name);
        else
            shell.variables[name] = target == ScriptTarget::Found ? found : std::string();
    } else if (value.find("$(") == std::string::npos && ExpandWord(value, shell.variables, found)) {
        shell.variables[name] = found;
    } else {
        shell.variables.erase(name);
    }
}

// "exec 2>/dev/null" only redirects the script's own output.
bool IsRedirection(const std::string& word)
{
    const size_t operatorAt = word.find_first_not_of("0123456789");
    return operatorAt != std::string::npos && (word[operatorAt] == '<' || word[operatorAt] == '>');
}

bool IsAssignment(const std::string& word)
{
    const size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0 || !IsNameStart(word.front()))
        return false;
    for (size_t at = 1; at < equals; ++at) {
        if (!IsNameCharacter(word[at]))
            return false;
    }
    return true;
}

// The first program the script execs that exists, as a shell would reach it: a guarded exec
// ("[ -x X ] && exec X") of a missing program is passed over, an exec that begins its command
// line (after assignments only) ends the script whether or not its program exists.
// Assignments before a command and after "export" are kept, as the shell keeps them for exec.
ScriptTarget FindExecTarget(const std::string& script, std::string& target)
{
    ShellState shell;
    if (const char* path = std::getenv("PATH"))
        shell.variables["PATH"] = path;
    bool execs = false;
    size_t lineStart = 0;
    while (lineStart < script.size()) {
        size_t lineEnd = script.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = script.size();
        const std::vector<std::string> words = SplitWords(script.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        bool commandStart = true;
        bool unguarded = true;
        for (size_t at = 0; at < words.size(); ++at) {
            const bool starts = commandStart;
            commandStart = StartsCommand(words[at]);
            if (!starts) {
                unguarded = false;
                continue;
            }
            if (IsAssignment(words[at]) || words[at] == "export") {
                if (words[at] != "export")
                    Assign(words[at], shell);
                commandStart = true;
                continue;
            }
            if (words[at] != "exec" || at + 1 >= words.size() || IsRedirection(words[at + 1])) {
                unguarded = false;
                continue;
            }
            execs = true;
            std::string name;
            if (!ExpandWord(words[at + 1], shell.variables, name))
                return ScriptTarget::Unknown;
            const ScriptTarget found = Locate(name, shell, target);
            if (found == ScriptTarget::Found || found == ScriptTarget::Unknown || unguarded)
                return found;
        }
    }
    return execs ? ScriptTarget::Missing : ScriptTarget::None;
}

RegistrationError ReadError(platform::WholeFileResult read)
{
    return read == platform::WholeFileResult::NotRegular ? RegistrationError::ProgramNotRegular
                                                         : RegistrationError::ProgramUnreadable;
}

RegistrationError FollowWrappers(const std::string& path, std::string& program)
{
    if (path.empty() || path.front() != '/')
        return RegistrationError::PathNotAbsolute;
    std::string current = path;
    for (int hop = 0; hop < kMaxHops; ++hop) {
        char resolved[PATH_MAX];
        if (!realpath(current.c_str(), resolved))
            return hop == 0 ? RegistrationError::ProgramMissing : RegistrationError::WrapperStartsMissing;
        std::string text;
        const platform::WholeFileResult read = platform::ReadWholeFile(resolved, text, 0, nullptr, kWrapperLimit);
        if (read != platform::WholeFileResult::Read && read != platform::WholeFileResult::TooLarge)
            return ReadError(read);
        // Nothing starts a file that may not be run, whether it is named or a wrapper names it.
        if (access(resolved, X_OK) != 0)
            return RegistrationError::ProgramNotExecutable;
        std::string target;
        const ScriptTarget found = read == platform::WholeFileResult::Read && text.rfind("#!", 0) == 0
            ? FindExecTarget(text, target)
            : ScriptTarget::None;
        switch (found) {
        case ScriptTarget::None:
            program = resolved;
            return RegistrationError::None;
        case ScriptTarget::Unknown:
            return RegistrationError::WrapperStartsUnknown;
        case ScriptTarget::Missing:
            return RegistrationError::WrapperStartsMissing;
        case ScriptTarget::NotExecutable:
            return RegistrationError::ProgramNotExecutable;
        case ScriptTarget::Found:
            break;
        }
        current = target;
    }
    return RegistrationError::WrapperLoop;
}

}  // namespace

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool FindBrowserProgram(const std::string& path, std::string& program, RegistrationError* why)
{
    const RegistrationError error = FollowWrappers(path, program);
    if (why)
        *why = error;
    return error == RegistrationError::None;
}
