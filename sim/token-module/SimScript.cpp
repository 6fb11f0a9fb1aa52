/*
 * Reads and serialises a SimScript. Faults are matched by serial and function name, queued entries
 * are handed out front first, and FormatScript and ParseScript turn the script into lines of words
 * and back.
 */
#include "sim/token-module/SimScript.h"

#include <algorithm>
#include <sstream>

#include "sim/token-module/RecordFormat.h"

namespace sim {

namespace {

auto FaultOf(const std::string& serial, const std::string& function)
{
    // The predicate holds references to the arguments, so it is used only inside the calling
    // function.
    return [&](const SimFault& fault) { return fault.serial == serial && fault.function == function; };
}

}  // namespace

bool SimScript::HasFault(const std::string& serial, const std::string& function) const
{
    return std::any_of(faults.begin(), faults.end(), FaultOf(serial, function));
}

CK_RV SimScript::TakeFault(const std::string& serial, const std::string& function)
{
    // Only the first matching fault counts. With after = 2, the first two calls run and get
    // CKR_OK; the third and every later call gets rv, because the fault stays in the list.
    const auto fault = std::find_if(faults.begin(), faults.end(), FaultOf(serial, function));
    if (fault == faults.end())
        return CKR_OK;
    if (fault->after) {
        --fault->after;
        return CKR_OK;
    }
    return fault->rv;
}

SimEntry SimScript::TakeEntry(std::map<std::string, std::vector<SimEntry>>& queues, const std::string& key)
{
    const auto queue = queues.find(key);
    if (queue == queues.end() || queue->second.empty())
        return SimEntry {true, {}};
    SimEntry entry = queue->second.front();
    queue->second.erase(queue->second.begin());
    // An emptied queue is dropped from the map, so Empty() turns true once nothing else is
    // scripted.
    if (queue->second.empty())
        queues.erase(queue);
    return entry;
}

// One line per item, every text in hexadecimal so that names with blanks stay one word:
//   fault <serial> <function> <rv> <after>
//   pinpad <reader> enter <code> | pinpad <reader> cancel
//   sensor <serial> capture <finger> | sensor <serial> cancel
std::string FormatScript(const SimScript& script)
{
    std::ostringstream out;
    for (const auto& fault : script.faults)
        out << "fault " << ToHex(fault.serial) << ' ' << fault.function << ' ' << fault.rv << ' ' << fault.after << '\n';
    const std::pair<const char*, const std::map<std::string, std::vector<SimEntry>>*> queues[] = {
        {"pinpad", &script.pinPads}, {"sensor", &script.sensors}};
    for (const auto& [kind, entries] : queues) {
        for (const auto& [key, queue] : *entries) {
            for (const auto& entry : queue) {
                out << kind << ' ' << ToHex(key) << ' '
                    << (entry.cancel ? std::string("cancel") : "enter " + ToHex(entry.value)) << '\n';
            }
        }
    }
    return out.str();
}

bool ParseScript(const std::string& text, SimScript& script)
{
    // The text is parsed into a fresh script that is assigned only at the end, so any bad line
    // leaves the caller's script as it was. A blank line also fails, because it has no kind.
    SimScript parsed;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        std::string key;
        if (!(words >> kind >> key) || !FromHex(key, key))
            return false;
        if (kind == "fault") {
            SimFault fault;
            fault.serial = key;
            if (!(words >> fault.function >> fault.rv >> fault.after))
                return false;
            parsed.faults.push_back(fault);
            continue;
        }
        auto& queues = kind == "pinpad" ? parsed.pinPads : parsed.sensors;
        if (kind != "pinpad" && kind != "sensor")
            return false;
        std::string what;
        SimEntry entry;
        words >> what;
        entry.cancel = what == "cancel";
        // A line whose action is neither "cancel" nor "enter" followed by a hex value is refused.
        // Any words after the expected ones are ignored.
        if (!entry.cancel && (what != "enter" || !(words >> entry.value) || !FromHex(entry.value, entry.value)))
            return false;
        queues[key].push_back(entry);
    }
    script = std::move(parsed);
    return true;
}

}  // namespace sim
