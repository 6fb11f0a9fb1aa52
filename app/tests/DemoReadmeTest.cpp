// The README's demo table against what scripts/demo-setup.sh creates: the simulator's own
// listing for the readers, tokens and states, pkcs11-tool logins for the PINs and PUKs.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/DemoRoad.h"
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
        if (cells.size() < 4)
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

}  // namespace
