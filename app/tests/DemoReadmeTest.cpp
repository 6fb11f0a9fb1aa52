// The READMEs against what they describe: the demo table against what scripts/demo-setup.sh
// creates (the simulator's own listing for the readers, tokens and states, pkcs11-tool logins
// for the PINs and PUKs), their command examples run as written from a checkout whose build
// folder is this build and whose demo is the test's, and what the notes beside them say.
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/defs.h>
#include <wx/snglinst.h>

#include "app/tests/DemoRoad.h"
#include "platform/Paths.h"
#include "shell/Trevalo.h"
#include "testing/TempRoots.h"

using namespace demo_road;

namespace {

struct TableRow {
    std::string reader;
    std::string label;
    std::string serial;
    std::string state;
    std::string pin;
    std::string puk;
    std::string signaturePin;
};

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> cells;
    std::istringstream parts(line.substr(1));
    for (std::string cell; std::getline(parts, cell, '|');)
        cells.push_back(Trimmed(cell));
    return cells;
}

// The rows of the table under "## The demo": | reader | "label", SERIAL, state | PIN | PUK | ...
std::vector<TableRow> DemoTable()
{
    const std::string readme = testing_support::ReadTextFile(std::string(KESTROVA_SOURCE_DIR) + "/README.md");
    const size_t section = readme.find("## The demo");
    std::vector<TableRow> rows;
    if (section == std::string::npos)
        return rows;
    std::istringstream lines(readme.substr(section));
    for (std::string line; std::getline(lines, line) && line.rfind("### ", 0) != 0;) {
        if (line.rfind("| Kestrova", 0) != 0)
            continue;
        const std::vector<std::string> cells = Cells(line);
        if (cells.size() < 5)
            continue;
        TableRow row;
        row.reader = cells[0];
        const std::string& token = cells[1];
        const size_t labelEnd = token.find('"', 1);
        row.label = token.substr(1, labelEnd - 1);
        std::istringstream rest(token.substr(labelEnd + 3));
        std::getline(rest, row.serial, ',');
        std::getline(rest, row.state);
        row.state = Trimmed(row.state);
        row.pin = cells[2];
        row.puk = cells[3];
        row.signaturePin = cells[4];
        rows.push_back(row);
    }
    return rows;
}

// What the simulator lists for each state the program shows.
const std::map<std::string, std::string> kListedStates = {
    {"operational", "initialised"}, {"uninitialised", "blank"}, {"present", "unknown card"}};

class DemoReadme : public DemoRoadTest {};

TEST_F(DemoReadme, TheTableSaysWhatTheDemoSetUpCreates)
{
    const std::vector<TableRow> rows = DemoTable();
    ASSERT_EQ(rows.size(), 4u);
    std::string listed;
    ASSERT_EQ(RunTool("'" + BinPath("kestrova-sim") + "' list", &listed), 0) << listed;
    for (const TableRow& row : rows) {
        SCOPED_TRACE(row.reader);
        EXPECT_NE(listed.find("\"" + row.reader + "\"  token " + row.serial + "\n"), std::string::npos) << listed;
        ASSERT_EQ(kListedStates.count(row.state), 1u) << row.state;
        // Only an initialised token has a label of its own; the program names the others.
        const std::string label = row.state == "operational" ? row.label : "";
        EXPECT_NE(listed.find("  " + row.serial + "  \"" + label + "\"  model "), std::string::npos) << listed;
        const size_t line = listed.find("  " + row.serial + "  \"");
        ASSERT_NE(line, std::string::npos);
        EXPECT_NE(listed.substr(line, listed.find('\n', line) - line).find(kListedStates.at(row.state)),
                  std::string::npos)
            << listed;
        const std::string token = " --token-label '" + row.label + "' --login -O";
        if (row.pin != "none") {
            EXPECT_EQ(Pkcs11(token + " --pin " + row.pin), 0);
        }
        if (row.puk != "none") {
            EXPECT_EQ(Pkcs11(token + " --session-rw --login-type so --so-pin " + row.puk), 0);
        }
    }
}

std::string SourceFile(const std::string& relative)
{
    return testing_support::ReadTextFile(std::string(KESTROVA_SOURCE_DIR) + "/" + relative);
}

// The first indented code block after the text, as the lines a user pastes into a shell.
std::string CodeBlockAfter(const std::string& document, const std::string& text)
{
    const size_t at = document.find(text);
    if (at == std::string::npos)
        return {};
    std::istringstream lines(document.substr(at));
    std::string block;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    ", 0) == 0)
            block += line.substr(4) + "\n";
        else if (!block.empty())
            break;
    }
    return block;
}

// A checkout as a newcomer has it after `make run`: its build folder holds this build's
// programs and the test's demo. Runs the lines there with bash, stopping at the first that
// fails, without the machine root the demo's environment gave the test.
int RunInCheckout(const std::string& lines, std::string* output)
{
    const std::string checkout = std::string(std::getenv("HOME")) + "/checkout";
    std::filesystem::create_directories(checkout + "/build");
    std::error_code exists;
    std::filesystem::create_directory_symlink(KESTROVA_BIN_DIR, checkout + "/build/bin", exists);
    std::filesystem::create_directory_symlink(DemoPath(""), checkout + "/build/demo", exists);
    const std::string script = checkout + "/lines.sh";
    testing_support::WriteTextFile(script, lines);
    return RunTool("cd " + Quote(checkout) + " && env -u KESTROVA_MACHINE_ROOT bash -e " + Quote(script), output);
}

// The word after the option in the lines.
std::string OptionValue(const std::string& lines, const std::string& option)
{
    const size_t at = lines.find(option + " ");
    if (at == std::string::npos)
        return {};
    const size_t value = at + option.size() + 1;
    return lines.substr(value, lines.find_first_of(" \\\n", value) - value);
}

// Hexadecimal digits as the bytes' octal escapes, which every shell's printf takes.
std::string OctalEscapes(const std::string& hex)
{
    std::string escapes;
    for (size_t at = 0; at + 1 < hex.size(); at += 2) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\%03lo", std::stoul(hex.substr(at, 2), nullptr, 16));
        escapes += escape;
    }
    return escapes;
}

std::string TokenFlags(const std::string& label)
{
    std::string listed;
    Pkcs11("-L", &listed);
    const size_t token = listed.find("token label        : " + label + "\n");
    const size_t flags = listed.find("token flags", token);
    return token == std::string::npos || flags == std::string::npos
               ? std::string()
               : listed.substr(flags, listed.find('\n', flags) - flags);
}

TEST_F(DemoReadme, TheToolCommandsReachTheDemoTokens)
{
    const std::string readme = SourceFile("README.md");
    const std::string block = CodeBlockAfter(readme, "Other PKCS #11 tools");
    ASSERT_NE(block.find("pkcs11-tool"), std::string::npos) << block;
    ASSERT_NE(block.find("modutil"), std::string::npos) << block;
    std::string output;
    ASSERT_EQ(RunInCheckout(block, &output), 0) << output;
    for (const char* listed : {"token label        : Demo token", "token label        : Biometric token",
                               "label:          'Private demo data'", "token: Demo token", "token: Biometric token"})
        EXPECT_NE(output.find(listed), std::string::npos) << listed << "\n" << output;
    // The module file it names is the one the demo's environment gives other tools.
    EXPECT_NE(readme.find("`build/demo/environment` names it as `KESTROVA_DEMO_MODULE`"),
              std::string::npos);
    const std::string environment = testing_support::ReadTextFile(DemoPath("environment"));
    EXPECT_NE(environment.find("\nKESTROVA_DEMO_MODULE=" +
                               std::filesystem::path(BinPath("libquilmora.so")).lexically_normal().string() + "\n"),
              std::string::npos)
        << environment;
}

// The notes on pkcs11-tool logins: the signature PIN taken as the user's uses up a try of the
// user PIN, a right login fills them again, and the security officer needs a read-write session.
TEST_F(DemoReadme, Pkcs11ToolLoginsGoAsTheNotesSay)
{
    const TableRow demo = DemoTable().at(0);
    const std::string token = " --token-label '" + demo.label + "' --login -O";
    struct Login {
        std::string arguments;
        bool succeeds;
        std::string answer;
        bool triesUsed;
    };
    const Login logins[] = {
        {"--pin " + demo.signaturePin, false, "CKR_PIN_INCORRECT", true},
        {"--pin " + demo.pin, true, "", false},
        {"--login-type so --so-pin " + demo.puk, false, "CKR_SESSION_READ_ONLY_EXISTS", false},
        {"--login-type so --so-pin " + demo.puk + " --session-rw", true, "", false},
    };
    for (const Login& login : logins) {
        SCOPED_TRACE(login.arguments);
        std::string output;
        EXPECT_EQ(Pkcs11(token + " " + login.arguments, &output) == 0, login.succeeds) << output;
        EXPECT_NE(output.find(login.answer), std::string::npos) << output;
        EXPECT_EQ(TokenFlags(demo.label).find("user PIN count low") != std::string::npos, login.triesUsed)
            << TokenFlags(demo.label);
    }
}

TEST_F(DemoReadme, TheSimulatorExampleRunsAsWritten)
{
    const std::string readme = SourceFile("sim/README.md");
    const std::string block = CodeBlockAfter(readme, "From the top of the checkout");
    std::string output;
    ASSERT_EQ(RunInCheckout(block, &output), 0) << block << output;
    EXPECT_NE(output.find("token label        : Alice"), std::string::npos) << output;
    // The helpdesk's response, checked against 3DES-ECB of the challenge under the token's key.
    const std::string challenge = OptionValue(block, "--challenge");
    std::string expected;
    ASSERT_EQ(RunTool("printf " + Quote(OctalEscapes(challenge)) + " | openssl enc -des-ede3 -nopad -K " +
                          Quote(OptionValue(block, "--offline-key")) + " | od -An -v -tx1 | tr -d ' \\n' | tr a-f A-F",
                      &expected),
              0)
        << expected;
    ASSERT_EQ(expected.size(), 16u) << expected;
    EXPECT_NE(output.find("\n" + expected + "\n"), std::string::npos) << expected << "\n" << output;
}

// Every command kestrova-sim's help names is in the simulator README's list.
TEST_F(DemoReadme, TheSimulatorCommandListIsWhole)
{
    std::string help;
    RunTool(Quote(BinPath("kestrova-sim")) + " help", &help);
    const std::string readme = SourceFile("sim/README.md");
    const size_t list = readme.find("`kestrova-sim help` lists the commands:");
    ASSERT_NE(list, std::string::npos);
    const std::string listed = readme.substr(list, readme.find(". ", list) - list);
    std::istringstream lines(help.substr(help.find("Commands:")));
    size_t commands = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] < 'a' || line[2] > 'z')
            continue;
        const std::string command = line.substr(2, line.find(' ', 2) - 2);
        if (command == "help")
            continue;
        ++commands;
        EXPECT_NE(listed.find("`" + command + "`"), std::string::npos) << command;
    }
    EXPECT_GE(commands, 15u) << help;
}

// A second Trevalo of the user ends at once without a word; `make run` says why instead.
TEST(DemoStart, SaysWhenTrevaloIsAlreadyRunning)
{
    wxSingleInstanceChecker running;
    ASSERT_TRUE(running.Create(SingleInstanceName(), platform::RuntimeRoot()));
    ASSERT_FALSE(running.IsAnotherRunning());
    const std::string build = std::string(std::getenv("HOME")) + "/build";
    std::filesystem::create_directories(build);
    std::error_code exists;
    std::filesystem::create_directory_symlink(KESTROVA_BIN_DIR, build + "/bin", exists);
    std::string output;
    const std::string script = std::string(KESTROVA_SOURCE_DIR) + "/scripts/run-demo.sh";
    EXPECT_EQ(RunTool("timeout " + std::to_string(kRoadTimeout.count()) + " " + Quote(script) + " " + Quote(build), &output), 0) << output;
    EXPECT_EQ(output, "Trevalo is already running for this user (process " + std::to_string(getpid()) +
                          "): use its window, or close it first.\n");
    // Nothing was set up for a demo that does not start.
    EXPECT_FALSE(std::filesystem::exists(build + "/demo"));
}

// The build's own makes, below `make run` or `make test`, name no folders around cmake's progress.
TEST(DemoStart, TheMakefileKeepsSubMakesQuiet)
{
    const std::string folder = std::string(std::getenv("HOME")) + "/make";
    const std::string probe = folder + "/probe.mk";
    // As cmake --build does: a plain command starting a make of its own.
    ASSERT_TRUE(testing_support::WriteTextFile(probe, "probe:\n\tmake -f probe.mk inner\ninner:\n\t@echo inner\n"));
    std::string output;
    // A make of its own, whatever make runs the test.
    ASSERT_EQ(RunTool("cd " + Quote(folder) + " && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -f " +
                          Quote(std::string(KESTROVA_SOURCE_DIR) + "/Makefile") + " -f probe.mk probe",
                      &output),
              0)
        << output;
    EXPECT_NE(output.find("inner"), std::string::npos) << output;
    EXPECT_EQ(output.find("directory"), std::string::npos) << output;
}

}  // namespace
