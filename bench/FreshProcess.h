#pragma once

#include <string>
#include <vector>

// What a benchmark needs to measure in processes of its own, as every start of a program pays
// it: a file with the input, and this program run again on it.
namespace bench {

// A new file in /tmp holding text; its path. Ends the benchmark when it cannot be written.
std::string WriteBenchFile(const std::string& text);

// Runs this benchmark program again with args in a fresh process and gives what it printed
// (at most a line or two). Ends the benchmark when the process cannot be started.
std::string RunFresh(const std::vector<std::string>& args);

}  // namespace bench
