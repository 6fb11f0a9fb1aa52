#pragma once

#include <string>
#include <vector>

// What the verdict under the policy lights says when the code is refused: the captions of the red
// lights, left to right (Length, Equality, Distance, Diversification, Similarity, Restriction).
inline std::string PolicyWarning(const std::vector<std::string>& lights)
{
    static const char* const captions[] = {"Length",          "Equality",   "Distance",
                                           "Diversification", "Similarity", "Restriction"};
    std::string names;
    for (size_t light = 0; light < lights.size() && light < 6; ++light)
        if (lights[light] == "TLred")
            names += (names.empty() ? "" : ", ") + std::string(captions[light]);
    return "Warning! Not met yet: " + names +
           ". Rest the mouse pointer on a red light for a moment to read its rule.";
}
