#pragma once

#include <thread>

// Loads the system's font configuration on a thread of its own while the program sets itself
// up: the toolkit would otherwise load it when the main window first measures its text, and
// the window's first show would wait for it. The thread ends when the object goes.
class CFontConfigurationLoader {
public:
    CFontConfigurationLoader();
    ~CFontConfigurationLoader();
    CFontConfigurationLoader(const CFontConfigurationLoader&) = delete;
    CFontConfigurationLoader& operator=(const CFontConfigurationLoader&) = delete;

private:
    std::thread m_thread;
};
