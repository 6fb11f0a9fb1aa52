#include "sim/javacard/JavaCardSimCommand.h"

#include <cstdlib>
#include <functional>
#include <ostream>

#include "sim/javacard/JavaCardSimState.h"

namespace {

const char* const USAGE =
    "  javacard show                 (the Java Card library stand-in's version and answers)\n"
    "  javacard version N            (0: the library offers no entry table)\n"
    "  javacard reader READER [--identification HEX|auto] [--identify-result N]\n"
    "         [--terminate-result N] [--query-result N] [--applet-version A.B.C.D]\n"
    "         [--recycles USED/ALLOWED] [--features HEX]\n"
    "  javacard forget READER        (the reader's answers go back to the defaults)\n";

const char* const SETTINGS[] = {"identification", "identify-result", "terminate-result", "query-result",
                                "applet-version", "recycles",        "features"};

int Fail(std::ostream& err, const std::string& problem)
{
    err << "kestrova-sim: " << problem << "\nusage:\n" << USAGE;
    return 2;
}

int Store(const std::function<void(simjc::CJavaCardSimState&)>& change, std::ostream& err)
{
    std::string error;
    if (simjc::CJavaCardSimState::Update(change, error))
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
    if (args.size() < 4 || args.size() % 2 != 0)
        return Fail(err, "javacard reader takes a reader name and settings, each with a value");
    const std::string& reader = args[1];
    std::vector<std::string> settings;
    for (size_t i = 2; i < args.size(); i += 2) {
        const std::string name = args[i].rfind("--", 0) == 0 ? args[i].substr(2) : std::string();
        const std::string setting = name + " " + args[i + 1];
        simjc::ReaderAnswers probe;
        if (!IsSetting(name) || !simjc::CJavaCardSimState::ApplyAnswer(setting, probe))
            return Fail(err, "bad setting \"" + args[i] + " " + args[i + 1] + "\"");
        settings.push_back(setting);
    }
    return Store(
        [&](simjc::CJavaCardSimState& state) {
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
    if (what == "version" && args.size() == 2) {
        char* end = nullptr;
        const unsigned long version = std::strtoul(args[1].c_str(), &end, 0);
        if (args[1].empty() || *end != '\0' || version > 0xFFFFFFFFul)
            return Fail(err, "bad version \"" + args[1] + "\"");
        return Store([&](simjc::CJavaCardSimState& state) { state.version = static_cast<uint32_t>(version); }, err);
    }
    if (what == "reader")
        return SetReader(args, err);
    if (what == "forget" && args.size() == 2)
        return Store([&](simjc::CJavaCardSimState& state) { state.readers.erase(args[1]); }, err);
    return Fail(err, "unknown javacard command");
}
