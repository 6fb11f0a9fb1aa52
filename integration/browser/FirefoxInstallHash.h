#pragma once

#include <string>

// The name Firefox gives an installation in profiles.ini ("Install" followed by this) and in
// installs.ini: the 64-bit CityHash (as first published, 1.0.x) of the installation folder's
// path in UTF-16LE, in upper-case hexadecimal digits without leading zeros. The folder is the
// one that holds the real executable, without a trailing separator.
std::string FirefoxInstallHash(const std::string& installFolder);
