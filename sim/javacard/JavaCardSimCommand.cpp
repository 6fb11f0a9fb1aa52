/*
 * Parses the javacard subcommands and turns each one into either a printout of the stored Java
 * Card settings or a change to them. Argument errors go through Fail, which prints the usage and
 * returns 2. Store errors go through Store, which returns 1. Every change runs inside
 * CJavaCardSimState::Update, which loads the settings, applies the change and writes them back, so
 * this file never reads and writes the settings separately. Reader settings are all checked before
 * any of them is stored.
 */
#include "sim/javacard/JavaCardSimCommand.h"

#include <functional>
#include <optional>
#include <ostream>

#include "sim/javacard/JavaCardSimState.h"

namespace {

const char* const USAGE =
    "  javacard show                 (the Java Card library stand-in's version and answers)\n"
    "  javacard version N [ENTRIES]  (0: no entry table; ENTRIES: the length the table states)\n"
    "  javacard reader READER [--identification HEX|auto] [--identify-result N]\n"
    "         [--terminate-result N] [--query-result N] [--applet-version A.B.C.D]\n"
    "         [--recycles USED/ALLOWED] [--features HEX] [--atr HEX|none]\n"
    "         (--atr: the card's answer-to-reset through the PC/SC stand-in libpcscsim.so)\n"
    "  javacard forget READER        (the reader's answers go back to the defaults)\n";

// These are the reader keys accepted after "--". Each is also a key that ApplyAnswer parses, so
// the command line is checked by the same parser that later reads the file.
const char* const SETTINGS[] = {"identification", "identify-result", "terminate-result", "query-result",
                                "applet-version", "recycles",        "features",        "atr"};

int Fail(std::ostream& err, const std::string& problem)
{
    err << "kestrova-sim: " << problem << "\nusage:\n" << USAGE;
    return 2;
}

// Wraps a change that cannot refuse into Update's form, whose callback returns whether to write.
// The transaction is unused because these commands change no token. Returns 0, or 1 after printing
// Update's error.
int Store(const std::function<void(simjc::CJavaCardSimState&)>& change, std::ostream& err)
{
    std::string error;
    const auto settingsOnly = [&](simjc::CJavaCardSimState& state, sim::CStoreTransaction&) {
        change(state);
        return true;
    };
    if (simjc::CJavaCardSimState::Update(settingsOnly, error))
        return 0;
    err << "kestrova-sim: " << error << "\n";
    return 1;
}

bool IsSetting(const std::string& name)
{
    for (const char* setting : SETTINGS)
        if (name == setting)
            return true;
    return false;
}

int SetReader(const std::vector<std::string>& args, std::ostream& err)
{
    // args[0] is "reader" and args[1] is the reader name, so a valid call has an even size of at
    // least 4, e.g. reader R1 --atr 3B00.
    if (args.size() < 4 || args.size() % 2 != 0)
        return Fail(err, "javacard reader takes a reader name and settings, each with a value");
    const std::string& reader = args[1];
    std::vector<std::string> settings;
    for (size_t i = 2; i < args.size(); i += 2) {
        // An argument without the "--" prefix gives an empty name, which IsSetting rejects.
        const std::string name = args[i].rfind("--", 0) == 0 ? args[i].substr(2) : std::string();
        const std::string setting = name + " " + args[i + 1];
        // Each setting is tried on a throwaway probe, so one bad setting fails the whole command
        // before anything is stored.
        simjc::ReaderAnswers probe;
        if (!IsSetting(name) || !simjc::CJavaCardSimState::ApplyAnswer(setting, probe))
            return Fail(err, "bad setting \"" + args[i] + " " + args[i + 1] + "\"");
        settings.push_back(setting);
    }
    return Store(
        [&](simjc::CJavaCardSimState& state) {
            // An unknown reader first gets default answers. Settings then apply in order, so when
            // a setting is repeated its last value wins.
            simjc::ReaderAnswers& answers = state.readers[reader];
            for (const std::string& setting : settings)
                simjc::CJavaCardSimState::ApplyAnswer(setting, answers);
        },
        err);
}

}  // namespace

const char* JavaCardCommandUsage()
{
    return USAGE;
}

int RunJavaCardCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const std::string what = args.empty() ? std::string() : args[0];
    // show reads through Load, so a missing file prints the default state.
    if (what == "show" && args.size() == 1) {
        simjc::CJavaCardSimState state;
        std::string error;
        if (!simjc::CJavaCardSimState::Load(state, error)) {
            err << "kestrova-sim: " << error << "\n";
            return 1;
        }
        out << state.ToText();
        return 0;
    }
    // Without ENTRIES the stored entry count is cleared, so the table header falls back to the
    // count that the version implies.
    if (what == "version" && (args.size() == 2 || args.size() == 3)) {
        uint32_t version = 0;
        std::optional<uint32_t> entries;
        if (!simjc::ParseSimNumber(args[1], version))
            return Fail(err, "bad version \"" + args[1] + "\"");
        if (args.size() == 3) {
            uint32_t count = 0;
            if (!simjc::ParseSimNumber(args[2], count))
                return Fail(err, "bad number of entries \"" + args[2] + "\"");
            entries = count;
        }
        return Store(
            [&](simjc::CJavaCardSimState& state) {
                state.version = version;
                state.entryCount = entries;
            },
            err);
    }
    if (what == "reader")
        return SetReader(args, err);
    if (what == "forget" && args.size() == 2)
        return Store([&](simjc::CJavaCardSimState& state) { state.readers.erase(args[1]); }, err);
    return Fail(err, "unknown javacard command");
}
