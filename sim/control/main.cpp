/*
 * Hands the arguments after the program name and the standard streams to RunSimCommand. An
 * exception that escapes is printed and ends the program with EXIT_FAILED.
 */
#include <iostream>
#include <string>
#include <vector>

#include "sim/control/SimCommands.h"

int main(int argc, char** argv)
{
    try {
        return simcontrol::RunSimCommand(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout,
                                         std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "kestrova-sim: " << error.what() << '\n';
        return simcontrol::EXIT_FAILED;
    }
}
