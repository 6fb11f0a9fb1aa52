#pragma once

#include <string>
#include <vector>

// What the benchmarks share: where their companions lie, the statistic they print, and the
// clean-up of the certificate-registration program a start of Trevalo leaves running.
namespace bench {

// The folder of the running benchmark program: build/bin, beside the programs it runs.
std::string ProgramFolder();

// The middle value (the upper one of an even count); the list must not be empty.
double Median(std::vector<double> values);

// Ends the certificate-registration program a Trevalo start left running, so that the next
// start finds it not running again; false when it does not end.
bool StopCertificateRegistration();

}  // namespace bench
