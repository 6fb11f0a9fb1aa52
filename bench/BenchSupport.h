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

// Runs a program to its end, its output dropped; its exit status, -1 when it could not run.
int RunQuietly(const std::vector<std::string>& arguments);

// Sets the demo up in the folder (scripts/demo-setup.sh) and takes on the environment the program
// runs in there; whether it could.
bool SetUpDemo(const std::string& folder);

// Adds the simulated readers "Bench Reader <from>" up to "Bench Reader <to - 1>".
bool AddReaders(int from, int to);

}  // namespace bench
