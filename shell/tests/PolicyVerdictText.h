#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

// What the verdict under the policy lights says, its lines joined again: the dialog wraps it at
// the width of the lights.
inline std::string Unwrapped(const wxString& verdict)
{
    wxString joined = verdict;
    joined.Replace("\n", " ");
    return joined.utf8_string();
}

// Whether the verdict refuses the code for exactly the rules of the red lights, left to right
// (Length, Equality, Distance, Diversification, Similarity, Restriction), each named with what it
// asks for.
inline testing::AssertionResult RefusesFor(const wxString& verdict, const std::vector<std::string>& lights)
{
    static const char* const captions[] = {"Length",          "Equality",   "Distance",
                                           "Diversification", "Similarity", "Restriction"};
    const std::string text = Unwrapped(verdict);
    const std::string opening = "Warning! Not met yet: ";
    if (text.rfind(opening, 0) != 0)
        return testing::AssertionFailure() << "not a refusal: " << text;
    std::vector<std::pair<size_t, std::string>> named;
    for (const char* caption : captions) {
        const size_t at = text.find(std::string(caption) + ": ");
        if (at != std::string::npos)
            named.emplace_back(at, caption);
    }
    std::sort(named.begin(), named.end());
    std::vector<std::string> names;
    for (const auto& entry : named)
        names.push_back(entry.second);
    std::vector<std::string> red;
    for (size_t light = 0; light < lights.size() && light < 6; ++light)
        if (lights[light] == "TLred")
            red.push_back(captions[light]);
    if (names != red)
        return testing::AssertionFailure() << "names other rules than the red lights': " << text;
    if (names.empty() || named.front().first != opening.size())
        return testing::AssertionFailure() << "says more than the rules: " << text;
    return testing::AssertionSuccess();
}
