#pragma once

#include <cstdlib>
#include <string>

// Puts folders of the test's own first on PATH while it stands, as a system puts its program
// folders there; the PATH before it comes back after.
class SearchPathFirst {
public:
    explicit SearchPathFirst(const std::string& folders)
    {
        const char* path = std::getenv("PATH");
        m_hadPath = path != nullptr;
        m_oldPath = path ? path : "";
        setenv("PATH", (folders + (path ? ":" + m_oldPath : std::string())).c_str(), 1);
    }
    ~SearchPathFirst()
    {
        if (m_hadPath)
            setenv("PATH", m_oldPath.c_str(), 1);
        else
            unsetenv("PATH");
    }
    SearchPathFirst(const SearchPathFirst&) = delete;
    SearchPathFirst& operator=(const SearchPathFirst&) = delete;

private:
    std::string m_oldPath;
    bool m_hadPath = false;
};
