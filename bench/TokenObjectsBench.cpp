// Lists a token of many objects through the token objects list's worker thread and through a
// plain loop of the same PKCS #11 calls, on the simulated module and on SoftHSM2, and prints
// the ratios that matter: the worker against the plain loop (it should cost at most 1.1 times
// as much), the simulated module against SoftHSM2 (at most 2 times), and ten times the objects
// against the time (linear: about 10).
//
//   build/bin/kestrova-bench-token-objects [OBJECTS]      (default 1000)
//
// Each module runs in a child process of its own: a process loads one token module.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <wx/init.h>

#include "core/CryptokiLibrary.h"
#include "core/TokenSession.h"
#include "sim/token-module/ObjectRules.h"
#include "sim/token-module/SimStore.h"
#include "sim/token-module/StoreTransaction.h"
#include "testing/SoftHsmModule.h"
#include "testing/TempRoots.h"
#include "tokenops/EnumTokenObjectsThread.h"

namespace {

constexpr int kRounds = 9;
const std::string kSimSerial = "BENCH001";

std::string ProgramFolder()
{
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string program(path, length > 0 ? static_cast<size_t>(length) : 0);
    return program.substr(0, program.find_last_of('/'));
}

std::string ObjectValue()
{
    return std::string(900, 'v');
}

std::string ObjectLabel(int index)
{
    return "Bench object " + std::to_string(index);
}

// The simulated token is filled in one change of the store: creating objects one by one
// through the module would write the token file once per object.
bool MakeSimToken(int objects)
{
    const std::string sim = ProgramFolder() + "/kestrova-sim";
    if (testing_support::RunCommand(sim + " add-reader 'Bench Reader' >/dev/null") != 0 ||
        testing_support::RunCommand(sim + " create " + kSimSerial +
                                    " --label Bench --puk 12345678 --pin 1234 --insert 'Bench Reader' >/dev/null") != 0)
        return false;
    sim::CSimStore store(sim::CSimStore::DefaultFolder());
    bool filled = false;
    const sim::StoreStatus status = store.Change([&](sim::CStoreTransaction& transaction) {
        sim::SimToken* token = transaction.Token(kSimSerial);
        if (!token)
            return;
        token->publicSpace = 64 * 1024 * 1024;
        for (int i = 0; i < objects; ++i) {
            sim::SimObject object;
            const sim::Template creation = {{CKA_CLASS, sim::UlongValue(CKO_DATA)},
                                            {CKA_TOKEN, sim::BoolValue(true)},
                                            {CKA_LABEL, ObjectLabel(i)},
                                            {CKA_VALUE, ObjectValue()}};
            if (sim::BuildObject(creation, object.attributes) != CKR_OK)
                return;
            object.id = token->NewObjectId();
            token->objects.push_back(std::move(object));
        }
        filled = true;
    });
    return filled && status == sim::StoreStatus::Ok;
}

bool MakeSoftHsmToken(CK_FUNCTION_LIST_PTR functions, int objects)
{
    CK_SLOT_ID slots[4];
    CK_ULONG count = 4;
    if (functions->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK || count == 0)
        return false;
    CTokenSession session(functions, slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION);
    CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
    if (!session.IsOpen() || functions->C_Login(session.GetHandle(), CKU_USER, pin, sizeof(pin)) != CKR_OK)
        return false;
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    std::string value = ObjectValue();
    for (int i = 0; i < objects; ++i) {
        std::string label = ObjectLabel(i);
        CK_ATTRIBUTE creation[] = {
            {CKA_CLASS, &dataClass, sizeof(dataClass)}, {CKA_TOKEN, &yes, sizeof(yes)},
            {CKA_PRIVATE, &no, sizeof(no)},             {CKA_LABEL, label.data(), label.size()},
            {CKA_VALUE, value.data(), value.size()},
        };
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        if (functions->C_CreateObject(session.GetHandle(), creation, 5, &object) != CKR_OK)
            return false;
    }
    return functions->C_Logout(session.GetHandle()) == CKR_OK;
}

// The worker's calls, written out once more without the worker around them.
size_t PlainLoop(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session)
{
    CK_BBOOL isPrivate = CK_FALSE;
    CK_BBOOL onToken = CK_TRUE;
    CK_ATTRIBUTE search[] = {{CKA_PRIVATE, &isPrivate, 1}, {CKA_TOKEN, &onToken, 1}};
    if (functions->C_FindObjectsInit(session, search, 2) != CKR_OK)
        return 0;
    std::vector<unsigned char> label(40960);
    size_t listed = 0;
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    while (functions->C_FindObjects(session, &object, 1, &count) == CKR_OK && count == 1) {
        CK_OBJECT_CLASS objectClass = 0;
        CK_ATTRIBUTE attributes[] = {{CKA_LABEL, label.data(), 40960}, {CKA_CLASS, &objectClass, sizeof(objectClass)}};
        if (functions->C_GetAttributeValue(session, object, attributes, 2) != CKR_OK)
            break;
        ++listed;
    }
    functions->C_FindObjectsFinal(session);
    return listed;
}

double Median(std::vector<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

double Seconds(const std::function<size_t()>& round, size_t& listed)
{
    const auto start = std::chrono::steady_clock::now();
    listed = round();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One module, one token size: prints "plain worker" in seconds.
int MeasureModule(const std::string& module, int objects)
{
    testing_support::TempRoots roots;
    if (module == "softhsm" && !testing_support::UseSoftHsmAsTokenModule("Bench")) {
        std::fprintf(stderr, "SoftHSM2 is not available\n");
        return 1;
    }
    if (module == "sim" && !MakeSimToken(objects)) {
        std::fprintf(stderr, "cannot make the simulated token\n");
        return 1;
    }
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    if (module == "softhsm" && !MakeSoftHsmToken(functions, objects)) {
        std::fprintf(stderr, "cannot fill the SoftHSM2 token\n");
        return 1;
    }
    CK_SLOT_ID slots[4];
    CK_ULONG count = 4;
    if (functions->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK || count == 0)
        return 1;
    CTokenSession session(functions, slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION);
    size_t plainListed = 0;
    size_t workerListed = 0;
    std::vector<double> plain;
    std::vector<double> worker;
    // Taken in turns, so that a machine busy with other work slows both alike.
    for (int i = 0; i < kRounds; ++i) {
        plain.push_back(Seconds([&] { return PlainLoop(functions, session.GetHandle()); }, plainListed));
        worker.push_back(Seconds(
            [&] {
                std::vector<TokenObjectRecord> records;
                SearchTokenObjects(session.GetHandle(), false, records);
                return records.size();
            },
            workerListed));
    }
    if (plainListed != static_cast<size_t>(objects) || workerListed != plainListed) {
        std::fprintf(stderr, "listed %zu and %zu of %d objects\n", plainListed, workerListed, objects);
        return 1;
    }
    std::printf("%.6f %.6f\n", Median(plain), Median(worker));
    return 0;
}

int RunChild(const std::string& module, int objects)
{
    wxInitializer toolkit;
    const int result = MeasureModule(module, objects);
    std::fflush(stdout);
    // The last search thread may still be on its way out, and the toolkit's clean-up would
    // trip over it: the child ends here, its results printed and its folders removed.
    std::_Exit(result);
}

struct Timing {
    double plain = 0;
    double worker = 0;
    bool ok = false;
};

Timing Measure(const std::string& module, int objects)
{
    Timing timing;
    const std::string command = ProgramFolder() + "/kestrova-bench-token-objects --child " + module + " " +
                                std::to_string(objects);
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return timing;
    timing.ok = std::fscanf(child, "%lf %lf", &timing.plain, &timing.worker) == 2;
    timing.ok = pclose(child) == 0 && timing.ok;
    return timing;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--child")
        return RunChild(argv[2], std::atoi(argv[3]));
    const int objects = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    std::map<std::string, std::map<int, Timing>> timings;
    for (const std::string module : {"sim", "softhsm"}) {
        for (const int size : {objects / 10, objects}) {
            const Timing timing = Measure(module, size);
            if (!timing.ok) {
                std::fprintf(stderr, "%s with %d objects failed\n", module.c_str(), size);
                return 1;
            }
            timings[module][size] = timing;
            std::printf("%-8s %5d objects: plain loop %8.4f s, worker %8.4f s\n", module.c_str(), size, timing.plain,
                        timing.worker);
        }
    }
    const Timing& sim = timings["sim"][objects];
    const Timing& softhsm = timings["softhsm"][objects];
    std::printf("\nworker / plain loop, simulated module: %.2f (goal <= 1.1)\n", sim.worker / sim.plain);
    std::printf("worker / plain loop, SoftHSM2:         %.2f (goal <= 1.1)\n", softhsm.worker / softhsm.plain);
    std::printf("simulated module / SoftHSM2:           %.2f (goal <= 2)\n", sim.plain / softhsm.plain);
    std::printf("growth for 10x the objects, simulated: %.1f (linear: 10)\n",
                sim.plain / timings["sim"][objects / 10].plain);
    std::printf("growth for 10x the objects, SoftHSM2:  %.1f (linear: 10)\n",
                softhsm.plain / timings["softhsm"][objects / 10].plain);
    return 0;
}
