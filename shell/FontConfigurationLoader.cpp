#include "shell/FontConfigurationLoader.h"

#include <system_error>

#include <fontconfig/fontconfig.h>

CFontConfigurationLoader::CFontConfigurationLoader()
{
    try {
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // Without the thread the toolkit loads the configuration itself, as before.
    }
}

CFontConfigurationLoader::~CFontConfigurationLoader()
{
    if (m_thread.joinable())
        m_thread.join();
}
