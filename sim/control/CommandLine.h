#pragma once

#include <map>
#include <string>
#include <vector>

namespace simcontrol {

// The arguments of one kestrova-sim command: positional arguments and "--name value" (or
// "--name=value") options, checked against the options the command accepts.
class CCommandLine {
public:
    // accepted: option name (without dashes) -> whether it takes a value.
    bool Parse(const std::vector<std::string>& arguments, const std::map<std::string, bool>& accepted,
               std::string& error);

    const std::vector<std::string>& Positional() const { return m_positional; }
    bool Has(const std::string& option) const { return m_options.count(option) != 0; }
    std::string Value(const std::string& option, const std::string& fallback = std::string()) const;

private:
    std::vector<std::string> m_positional;
    std::map<std::string, std::string> m_options;
};

}  // namespace simcontrol
