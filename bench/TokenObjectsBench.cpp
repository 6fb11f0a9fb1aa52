// Lists and fills tokens of 100, 1,000 and 10,000 objects of about 1 KB on the simulated
// module and on SoftHSM2, and prints the ratios that matter, each beside its goal:
//   - the token objects list's worker against a plain loop of the same PKCS #11 calls making the
//     same records, in the calling thread (at most 1.1 times as long),
//   - the simulated module against SoftHSM2: listing at most 1 time, filling at most 2 times,
//   - ten times the objects against the time, for the simulated module's listings and fill
//     and for the worker on either module (at most 11 times); SoftHSM2's own listing and
//     fill growth is printed beside them for comparison.
// Filling is timed as adding 100 objects through C_CreateObject to a token that holds the
// size's objects already, the best of five such batches in each round; its growth for ten
// times the objects is given for a whole fill (ten times the per-object growth), so that
// linear filling reads as 10 there too.
//
//   build/bin/kestrova-bench-token-objects [ROUNDS]      (default 5)
//
// A process loads one token module: each module at each size runs in a child process of its
// own, set up once, and the parent has all of them measure in turns (A B C ... A B C ...) and
// takes the medians, so that a change of the machine's load enters both sides of a ratio alike,
// the growth from one size to the next as much as one module against the other.
// Exit codes: 0 every goal met, 2 a goal missed, 1 the benchmark could not run at its sizes.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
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

extern char** environ;

namespace {

constexpr int kSizes[] = {100, 1000, 10000};
constexpr int kFillBatch = 100;
constexpr int kFillBatches = 5;
const std::string kSimSerial = "BENCH001";
const char* const kModules[] = {"sim", "softhsm"};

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

double SecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- The child: one module, one token size ----

// The simulated token is filled in one change of the store: filling it through the module is
// what the fill rounds measure, and doing it for the whole size would only slow the setup.
bool MakeSimToken(int objects)
{
    const std::string sim = ProgramFolder() + "/kestrova-sim";
    const std::string space = std::to_string(4 * 1024 * (objects + 10 * kFillBatch));
    if (testing_support::RunCommand(sim + " add-reader 'Bench Reader' >/dev/null") != 0 ||
        testing_support::RunCommand(sim + " create " + kSimSerial + " --label Bench --puk 12345678 --pin 1234" +
                                    " --public-space " + space + " --insert 'Bench Reader' >/dev/null") != 0)
        return false;
    sim::CSimStore store(sim::CSimStore::DefaultFolder());
    bool filled = false;
    const sim::StoreStatus status = store.Change([&](sim::CStoreTransaction& transaction) {
        sim::SimToken* token = transaction.Token(kSimSerial);
        if (!token)
            return;
        for (int i = 0; i < objects; ++i) {
            sim::SimObject object;
            const sim::Template creation = {{CKA_CLASS, sim::UlongValue(CKO_DATA)},
                                            {CKA_TOKEN, sim::BoolValue(true)},
                                            {CKA_LABEL, ObjectLabel(i)},
                                            {CKA_VALUE, ObjectValue()}};
            if (sim::BuildObject(creation, object.attributes) != CKR_OK)
                return;
            object.id = token->NewObjectId();
            token->objects.Put(std::move(object));
        }
        filled = true;
    });
    return filled && status == sim::StoreStatus::Ok;
}

class CBenchToken {
public:
    bool Open(CK_FUNCTION_LIST_PTR functions)
    {
        m_functions = functions;
        if (!m_functions)
            return false;
        CK_SLOT_ID slots[4];
        CK_ULONG count = 4;
        if (m_functions->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK || count == 0)
            return false;
        m_session = std::make_unique<CTokenSession>(m_functions, slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION);
        return m_session->IsOpen();
    }

    CK_SESSION_HANDLE Handle() const { return m_session->GetHandle(); }

    // Creates public data objects; their handles go to created.
    bool Create(int first, int objects, std::vector<CK_OBJECT_HANDLE>& created)
    {
        CK_OBJECT_CLASS dataClass = CKO_DATA;
        CK_BBOOL yes = CK_TRUE;
        CK_BBOOL no = CK_FALSE;
        std::string value = ObjectValue();
        for (int i = first; i < first + objects; ++i) {
            std::string label = ObjectLabel(i);
            CK_ATTRIBUTE creation[] = {
                {CKA_CLASS, &dataClass, sizeof(dataClass)}, {CKA_TOKEN, &yes, sizeof(yes)},
                {CKA_PRIVATE, &no, sizeof(no)},             {CKA_LABEL, label.data(), label.size()},
                {CKA_VALUE, value.data(), value.size()},
            };
            CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
            if (m_functions->C_CreateObject(Handle(), creation, 5, &object) != CKR_OK)
                return false;
            created.push_back(object);
        }
        return true;
    }

    bool Destroy(const std::vector<CK_OBJECT_HANDLE>& objects)
    {
        return std::all_of(objects.begin(), objects.end(),
                           [&](CK_OBJECT_HANDLE object) { return m_functions->C_DestroyObject(Handle(), object) == CKR_OK; });
    }

    // The worker's own listing, run in this thread: the same calls and the same records made
    // of them, so that the ratio to Worker() is what the worker thread adds and nothing else.
    size_t PlainLoop()
    {
        std::vector<TokenObjectRecord> records;
        CEnumTokenObjectsThread::ListObjects(m_functions, Handle(), false, records);
        return records.size();
    }

    size_t Worker()
    {
        std::vector<TokenObjectRecord> records;
        SearchTokenObjects(Handle(), false, records);
        return records.size();
    }

private:
    CK_FUNCTION_LIST_PTR m_functions = nullptr;
    std::unique_ptr<CTokenSession> m_session;
};

bool LogIn(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session)
{
    CK_UTF8CHAR pin[] = {'1', '2', '3', '4'};
    return functions->C_Login(session, CKU_USER, pin, sizeof(pin)) == CKR_OK;
}

// Sets the module and its token up; an empty answer when done, else what went wrong.
std::string SetUp(const std::string& module, int objects, CBenchToken& token)
{
    if (module == "softhsm" && !testing_support::UseSoftHsmAsTokenModule("Bench"))
        return "SoftHSM2 is not available";
    if (module == "sim" && !MakeSimToken(objects))
        return "cannot make the simulated token";
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    if (!token.Open(functions))
        return "cannot open a session on the token";
    if (module == "softhsm") {
        std::vector<CK_OBJECT_HANDLE> created;
        if (!LogIn(functions, token.Handle()) || !token.Create(0, objects, created) ||
            functions->C_Logout(token.Handle()) != CKR_OK)
            return "cannot fill the SoftHSM2 token";
    }
    return {};
}

// The best time of a few batches of kFillBatch objects added to the token, each taken away
// again untimed; count is the fewest objects a batch added and took away. A batch of the
// simulated module takes some 20 ms, which on a shared machine one other process's turn on
// the processor lengthens by a third: a round's best batch is the module's own time.
double BestFill(CBenchToken& token, int& next, size_t& count)
{
    double best = 0;
    count = kFillBatch;
    for (int batch = 0; batch < kFillBatches; ++batch) {
        std::vector<CK_OBJECT_HANDLE> created;
        const double seconds = SecondsOf([&] { token.Create(next, kFillBatch, created); });
        next += kFillBatch;
        count = std::min(count, created.size());
        if (!token.Destroy(created))
            count = 0;
        best = batch == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// Answers the parent's commands, one a line, each with "SECONDS COUNT".
int ServeRounds(CBenchToken& token, int objects)
{
    char command[32];
    int next = objects;
    while (std::scanf("%31s", command) == 1) {
        const std::string asked = command;
        size_t count = 0;
        double seconds = 0;
        if (asked == "plain") {
            seconds = SecondsOf([&] { count = token.PlainLoop(); });
        } else if (asked == "worker") {
            seconds = SecondsOf([&] { count = token.Worker(); });
        } else if (asked == "fill") {
            seconds = BestFill(token, next, count);
        } else {
            return 0;
        }
        std::printf("%.6f %zu\n", seconds, count);
        std::fflush(stdout);
    }
    return 0;
}

int RunChild(const std::string& module, int objects)
{
    wxInitializer toolkit;
    int result = 1;
    {
        testing_support::TempRoots roots;
        CBenchToken token;
        const std::string failure = SetUp(module, objects, token);
        if (failure.empty()) {
            std::printf("ready\n");
            std::fflush(stdout);
            result = ServeRounds(token, objects);
        } else {
            std::printf("failed: %s\n", failure.c_str());
        }
    }
    std::fflush(stdout);
    // The last search thread may still be on its way out, and the toolkit's clean-up would
    // trip over it: the child ends here, its answers given and its folders removed.
    std::_Exit(result);
}

// ---- The parent: both children in turns ----

class CChild {
public:
    CChild(const std::string& module, int objects) : m_module(module)
    {
        // Not inherited by the other child: a child ends when its input does.
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0)
            return;
        if (pipe2(fromChild, O_CLOEXEC) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        const std::string program = ProgramFolder() + "/kestrova-bench-token-objects";
        const std::string size = std::to_string(objects);
        char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--child"),
                                   const_cast<char*>(module.c_str()), const_cast<char*>(size.c_str()), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, arguments, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        m_to = fdopen(toChild[1], "w");
        m_from = fdopen(fromChild[0], "r");
    }
    ~CChild()
    {
        if (m_to)
            fclose(m_to);
        if (m_from)
            fclose(m_from);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    const std::string& Module() const { return m_module; }

    // Empty once the child has set its token up, else why it could not.
    std::string WaitReady()
    {
        char line[512] = {};
        if (m_pid <= 0 || !m_to || !m_from || !std::fgets(line, sizeof(line), m_from))
            return "the child process did not start or ended";
        std::string answer = line;
        answer.erase(answer.find_last_not_of("\n") + 1);
        return answer == "ready" ? std::string() : answer;
    }

    bool Ask(const char* command, double& seconds, size_t& count)
    {
        unsigned long counted = 0;
        if (std::fprintf(m_to, "%s\n", command) < 0 || std::fflush(m_to) != 0 ||
            std::fscanf(m_from, "%lf %lu", &seconds, &counted) != 2)
            return false;
        count = counted;
        return true;
    }

private:
    std::string m_module;
    pid_t m_pid = -1;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
};

double Median(std::vector<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

struct Timing {
    double plain = 0;
    double worker = 0;
    double fill = 0;
};

int CannotRun(const std::string& module, int objects, const std::string& why)
{
    std::fprintf(stderr, "kestrova-bench-token-objects: %s at %d objects: %s; the benchmark cannot run at its sizes\n",
                 module.c_str(), objects, why.c_str());
    return 1;
}

// Every module at every size, in turns; 0 or the exit code of a failure. Sizes measured one
// after the other took the machine's load of two different minutes into their growth.
int MeasureAll(int rounds, std::map<int, std::map<std::string, Timing>>& timings)
{
    struct Measured {
        int objects;
        std::unique_ptr<CChild> child;
        std::map<std::string, std::vector<double>> seconds;
    };
    std::vector<Measured> children;
    for (const int size : kSizes) {
        for (const char* module : kModules)
            children.push_back({size, std::make_unique<CChild>(module, size), {}});
    }
    for (const auto& measured : children) {
        if (const std::string failure = measured.child->WaitReady(); !failure.empty())
            return CannotRun(measured.child->Module(), measured.objects, failure);
    }
    for (int round = 0; round < rounds; ++round) {
        // Each listing follows the other one as often as it leads it.
        const bool plainFirst = round % 2 == 0;
        for (const char* command : {plainFirst ? "plain" : "worker", plainFirst ? "worker" : "plain", "fill"}) {
            for (auto& measured : children) {
                CChild& child = *measured.child;
                double taken = 0;
                size_t count = 0;
                if (!child.Ask(command, taken, count))
                    return CannotRun(child.Module(), measured.objects, std::string("no answer to ") + command);
                const size_t expected =
                    std::string(command) == "fill" ? kFillBatch : static_cast<size_t>(measured.objects);
                if (count != expected)
                    return CannotRun(child.Module(), measured.objects,
                                     std::string(command) + " handled " + std::to_string(count) + " of " +
                                         std::to_string(expected) + " objects");
                measured.seconds[command].push_back(taken);
            }
        }
    }
    for (auto& measured : children) {
        auto& seconds = measured.seconds;
        timings[measured.objects][measured.child->Module()] = {Median(seconds["plain"]), Median(seconds["worker"]),
                                                                 Median(seconds["fill"])};
    }
    return 0;
}

// Prints one ratio beside its goal; false when it misses the goal.
bool Ratio(const std::string& what, double ratio, double goal)
{
    const bool met = ratio <= goal;
    std::printf("  %-52s %7.2f  (goal <= %.1f)%s\n", what.c_str(), ratio, goal, met ? "" : "  MISSED");
    return met;
}

// A ratio of the peer's own, beside ours for comparison: how SoftHSM2 itself grows is not
// ours to meet.
void Reference(const std::string& what, double ratio)
{
    std::printf("  %-52s %7.2f  (the peer's own)\n", what.c_str(), ratio);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--child")
        return RunChild(argv[2], std::atoi(argv[3]));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::map<int, std::map<std::string, Timing>> timings;
    if (const int failed = MeasureAll(rounds, timings); failed != 0)
        return failed;
    std::printf("%7s  %-8s %12s %12s %16s\n", "objects", "module", "plain loop s", "worker s", "fill 100 s");
    for (const int size : kSizes) {
        for (const char* module : kModules) {
            const Timing& timing = timings[size][module];
            std::printf("%7d  %-8s %12.4f %12.4f %16.4f\n", size, module, timing.plain, timing.worker, timing.fill);
        }
        std::fflush(stdout);
    }
    bool met = true;
    for (const int size : kSizes) {
        const Timing& sim = timings[size]["sim"];
        const Timing& softhsm = timings[size]["softhsm"];
        std::printf("\nat %d objects (medians of %d rounds, taken in turns):\n", size, rounds);
        met &= Ratio("worker / plain loop, simulated module", sim.worker / sim.plain, 1.1);
        met &= Ratio("worker / plain loop, SoftHSM2", softhsm.worker / softhsm.plain, 1.1);
        met &= Ratio("listing, simulated module / SoftHSM2", sim.plain / softhsm.plain, 1.0);
        met &= Ratio("filling, simulated module / SoftHSM2", sim.fill / softhsm.fill, 2.0);
    }
    for (size_t i = 1; i < std::size(kSizes); ++i) {
        const int size = kSizes[i];
        const int smaller = kSizes[i - 1];
        std::printf("\ngrowth from %d to %d objects (linear: 10):\n", smaller, size);
        const Timing& simLarge = timings[size]["sim"];
        const Timing& simSmall = timings[smaller]["sim"];
        met &= Ratio("sim, plain loop", simLarge.plain / simSmall.plain, 11);
        met &= Ratio("sim, worker", simLarge.worker / simSmall.worker, 11);
        met &= Ratio("sim, whole fill", 10 * simLarge.fill / simSmall.fill, 11);
        const Timing& peerLarge = timings[size]["softhsm"];
        const Timing& peerSmall = timings[smaller]["softhsm"];
        met &= Ratio("softhsm, worker", peerLarge.worker / peerSmall.worker, 11);
        Reference("softhsm, plain loop", peerLarge.plain / peerSmall.plain);
        Reference("softhsm, whole fill", 10 * peerLarge.fill / peerSmall.fill);
    }
    std::printf("\n%s\n", met ? "every goal met" : "goals MISSED");
    return met ? 0 : 2;
}
