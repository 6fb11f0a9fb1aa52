/*
 * Parse sorts arguments into positional ones and checked options, storing each option's value in a
 * map (empty for a flag), and Has and Value then read that map. Each call to Parse starts from
 * empty.
 */
#include "sim/control/CommandLine.h"

namespace simcontrol {

bool CCommandLine::Parse(const std::vector<std::string>& arguments, const std::map<std::string, bool>& accepted,
                         std::string& error)
{
    m_positional.clear();
    m_options.clear();
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Anything shorter than three characters, or not starting with two dashes, is positional,
        // so "--", "-v" and "-" all are.
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) {
            m_positional.push_back(argument);
            continue;
        }
        std::string name = argument.substr(2);
        std::string value;
        const size_t equals = name.find('=');
        const bool inlineValue = equals != std::string::npos;
        if (inlineValue) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const auto option = accepted.find(name);
        if (option == accepted.end()) {
            error = "unknown option --" + name;
            return false;
        }
        // With accepted {"pin": true}, the arguments ["read", "--pin", "1234"] give positional
        // ["read"] and pin=1234. The next argument is taken as the value even when it starts with
        // two dashes.
        if (option->second && !inlineValue) {
            if (i + 1 >= arguments.size()) {
                error = "option --" + name + " needs a value";
                return false;
            }
            value = arguments[++i];
        } else if (!option->second && inlineValue) {
            error = "option --" + name + " takes no value";
            return false;
        }
        // A repeated option fails rather than letting the later value win.
        if (m_options.count(name)) {
            error = "option --" + name + " given twice";
            return false;
        }
        m_options[name] = value;
    }
    return true;
}

// A flag that is present returns an empty string, not the fallback; Has is what tells presence
// apart.
std::string CCommandLine::Value(const std::string& option, const std::string& fallback) const
{
    const auto found = m_options.find(option);
    return found == m_options.end() ? fallback : found->second;
}

}  // namespace simcontrol
