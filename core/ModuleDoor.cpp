#include "core/ModuleDoor.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "core/ModuleCleanUps.h"

namespace {

using Clock = CModuleDoor::Clock;

// A caller that finalises through the function list itself waits this long for the calls inside.
constexpr std::chrono::seconds kListFinalizeWait(1);

// How a call goes in: one at a time where the module needs it, beside the others (a PIN pad's
// call, which waits for the user), or as a slot-event wait, which only finalisation ends.
enum class Passage { OneAtATime, Beside, SlotEventWait };

// One entry of the function list: its name and how many of its calls are inside right now.
struct EntryCount {
    const char* name = nullptr;
    int inside = 0;
};

struct DoorState {
    std::mutex mutex;
    // Told of every call that leaves, of the door closing and of the finalisation's return.
    std::condition_variable changed;
    CK_FUNCTION_LIST_PTR module = nullptr;
    bool oneAtATime = false;
    bool closed = false;
    // A call that goes in one at a time is inside.
    bool oneInside = false;
    bool finalizeStarted = false;
    bool finalizeReturned = false;
    int inside = 0;
    int waits = 0;
    // In the order of the function list; filled once.
    std::vector<EntryCount*> entries;
};

// Never destroyed: a call that is still inside the module as the process ends finds it there when
// it leaves.
DoorState& Door()
{
    static DoorState* door = new DoorState;
    return *door;
}

CK_FUNCTION_LIST g_list {};

// A call's way through the door: admitted, counted inside for as long as it lives, or turned away
// once the door has closed (or a module that takes one call at a time has one inside until then).
class CPassage {
public:
    CPassage(EntryCount& entry, Passage passage) : m_entry(entry), m_passage(passage)
    {
        DoorState& door = Door();
        std::unique_lock<std::mutex> lock(door.mutex);
        m_oneAtATime = passage == Passage::OneAtATime && door.oneAtATime;
        if (m_oneAtATime)
            door.changed.wait(lock, [&door] { return !door.oneInside || door.closed || !door.module; });
        if (door.closed || !door.module)
            return;
        m_module = door.module;
        door.oneInside = door.oneInside || m_oneAtATime;
        ++door.inside;
        door.waits += passage == Passage::SlotEventWait;
        ++entry.inside;
    }

    ~CPassage()
    {
        if (!m_module)
            return;
        DoorState& door = Door();
        {
            const std::lock_guard<std::mutex> lock(door.mutex);
            --door.inside;
            door.waits -= m_passage == Passage::SlotEventWait;
            --m_entry.inside;
            door.oneInside = door.oneInside && !m_oneAtATime;
        }
        door.changed.notify_all();
    }

    CPassage(const CPassage&) = delete;
    CPassage& operator=(const CPassage&) = delete;

    // The module to call; null when the call was turned away.
    CK_FUNCTION_LIST_PTR Module() const { return m_module; }

private:
    EntryCount& m_entry;
    const Passage m_passage;
    bool m_oneAtATime = false;
    CK_FUNCTION_LIST_PTR m_module = nullptr;
};

template <typename Entry, Entry CK_FUNCTION_LIST::*Member>
struct CGate;

template <typename... Args, CK_RV (*CK_FUNCTION_LIST::*Member)(Args...)>
struct CGate<CK_RV (*)(Args...), Member> {
    static inline EntryCount count;

    template <Passage Kind>
    static CK_RV Through(Args... args)
    {
        const CPassage passage(count, Kind);
        return passage.Module() ? (passage.Module()->*Member)(args...) : CKR_CRYPTOKI_NOT_INITIALIZED;
    }

    // A call without a PIN waits for the token's keypad or sensor, as long as the user takes.
    template <size_t PinIndex, size_t... More>
    static CK_RV UnlessPinPad(Args... args)
    {
        const auto pins = std::make_tuple(args...);
        const bool pinPad = std::get<PinIndex>(pins) == nullptr || ((std::get<More>(pins) == nullptr) || ...);
        return pinPad ? Through<Passage::Beside>(args...) : Through<Passage::OneAtATime>(args...);
    }

    // A login or an initialisation made while a logout left to a clean-up thread is still to
    // come would be logged out by it, or refused: it waits for those first, outside the door.
    template <CK_RV (*Call)(Args...)>
    static CK_RV AfterCleanUps(Args... args)
    {
        CModuleCleanUps::Await();
        return Call(args...);
    }
};

// An entry the module lacks stays null in the program's list too.
template <typename Entry>
void Route(Entry& entry, Entry moduleEntry, Entry gated, EntryCount& count, const char* name)
{
    entry = moduleEntry ? gated : nullptr;
    if (!count.name) {
        count.name = name;
        Door().entries.push_back(&count);
    }
}

#define KESTROVA_GATE(name) CGate<decltype(CK_FUNCTION_LIST::name), &CK_FUNCTION_LIST::name>
#define KESTROVA_ROUTE(name, ...) \
    Route(g_list.name, module->name, KESTROVA_GATE(name)::__VA_ARGS__, KESTROVA_GATE(name)::count, #name)
#define KESTROVA_ONE_AT_A_TIME(name) KESTROVA_ROUTE(name, Through<Passage::OneAtATime>)
#define KESTROVA_ROUTE_AFTER_CLEAN_UPS(name, ...) \
    KESTROVA_ROUTE(name, AfterCleanUps<KESTROVA_GATE(name)::__VA_ARGS__>)

// The product's own module is made to take calls from several threads at once, and keeps its
// speed; any other module may not be, whatever it says.
bool TakesCallsAtOnce(CK_FUNCTION_LIST_PTR module)
{
    static const std::string kOwnMaker = "Holvenar";
    CK_INFO info {};
    if (!module->C_GetInfo || module->C_GetInfo(&info) != CKR_OK)
        return false;
    const std::string maker(reinterpret_cast<const char*>(info.manufacturerID), sizeof info.manufacturerID);
    return maker.compare(0, kOwnMaker.size(), kOwnMaker) == 0 &&
           maker.find_first_not_of(' ', kOwnMaker.size()) == std::string::npos;
}

CK_RV ListThroughTheDoor(CK_FUNCTION_LIST_PTR_PTR list)
{
    if (!list)
        return CKR_ARGUMENTS_BAD;
    *list = &g_list;
    return CKR_OK;
}

// The finalisation goes through the door whoever asks for it.
CK_RV FinalizeThroughTheDoor(CK_VOID_PTR reserved)
{
    if (reserved)
        return CKR_ARGUMENTS_BAD;
    const auto deadline = Clock::now() + kListFinalizeWait;
    return CModuleDoor::Close(deadline) && CModuleDoor::Finalize(deadline) ? CKR_OK : CKR_FUNCTION_FAILED;
}

void FillList(CK_FUNCTION_LIST_PTR module)
{
    g_list.version = module->version;
    g_list.C_GetFunctionList = ListThroughTheDoor;
    g_list.C_Finalize = module->C_Finalize ? FinalizeThroughTheDoor : nullptr;
    KESTROVA_ONE_AT_A_TIME(C_Initialize);
    KESTROVA_ONE_AT_A_TIME(C_GetInfo);
    KESTROVA_ONE_AT_A_TIME(C_GetSlotList);
    KESTROVA_ONE_AT_A_TIME(C_GetSlotInfo);
    KESTROVA_ONE_AT_A_TIME(C_GetTokenInfo);
    KESTROVA_ONE_AT_A_TIME(C_GetMechanismList);
    KESTROVA_ONE_AT_A_TIME(C_GetMechanismInfo);
    KESTROVA_ROUTE_AFTER_CLEAN_UPS(C_InitToken, UnlessPinPad<1>);
    KESTROVA_ROUTE(C_InitPIN, UnlessPinPad<1>);
    KESTROVA_ROUTE(C_SetPIN, UnlessPinPad<1, 3>);
    KESTROVA_ONE_AT_A_TIME(C_OpenSession);
    KESTROVA_ONE_AT_A_TIME(C_CloseSession);
    KESTROVA_ONE_AT_A_TIME(C_CloseAllSessions);
    KESTROVA_ONE_AT_A_TIME(C_GetSessionInfo);
    KESTROVA_ONE_AT_A_TIME(C_GetOperationState);
    KESTROVA_ONE_AT_A_TIME(C_SetOperationState);
    KESTROVA_ROUTE_AFTER_CLEAN_UPS(C_Login, UnlessPinPad<2>);
    KESTROVA_ONE_AT_A_TIME(C_Logout);
    KESTROVA_ONE_AT_A_TIME(C_CreateObject);
    KESTROVA_ONE_AT_A_TIME(C_CopyObject);
    KESTROVA_ONE_AT_A_TIME(C_DestroyObject);
    KESTROVA_ONE_AT_A_TIME(C_GetObjectSize);
    KESTROVA_ONE_AT_A_TIME(C_GetAttributeValue);
    KESTROVA_ONE_AT_A_TIME(C_SetAttributeValue);
    KESTROVA_ONE_AT_A_TIME(C_FindObjectsInit);
    KESTROVA_ONE_AT_A_TIME(C_FindObjects);
    KESTROVA_ONE_AT_A_TIME(C_FindObjectsFinal);
    KESTROVA_ONE_AT_A_TIME(C_EncryptInit);
    KESTROVA_ONE_AT_A_TIME(C_Encrypt);
    KESTROVA_ONE_AT_A_TIME(C_EncryptUpdate);
    KESTROVA_ONE_AT_A_TIME(C_EncryptFinal);
    KESTROVA_ONE_AT_A_TIME(C_DecryptInit);
    KESTROVA_ONE_AT_A_TIME(C_Decrypt);
    KESTROVA_ONE_AT_A_TIME(C_DecryptUpdate);
    KESTROVA_ONE_AT_A_TIME(C_DecryptFinal);
    KESTROVA_ONE_AT_A_TIME(C_DigestInit);
    KESTROVA_ONE_AT_A_TIME(C_Digest);
    KESTROVA_ONE_AT_A_TIME(C_DigestUpdate);
    KESTROVA_ONE_AT_A_TIME(C_DigestKey);
    KESTROVA_ONE_AT_A_TIME(C_DigestFinal);
    KESTROVA_ONE_AT_A_TIME(C_SignInit);
    KESTROVA_ONE_AT_A_TIME(C_Sign);
    KESTROVA_ONE_AT_A_TIME(C_SignUpdate);
    KESTROVA_ONE_AT_A_TIME(C_SignFinal);
    KESTROVA_ONE_AT_A_TIME(C_SignRecoverInit);
    KESTROVA_ONE_AT_A_TIME(C_SignRecover);
    KESTROVA_ONE_AT_A_TIME(C_VerifyInit);
    KESTROVA_ONE_AT_A_TIME(C_Verify);
    KESTROVA_ONE_AT_A_TIME(C_VerifyUpdate);
    KESTROVA_ONE_AT_A_TIME(C_VerifyFinal);
    KESTROVA_ONE_AT_A_TIME(C_VerifyRecoverInit);
    KESTROVA_ONE_AT_A_TIME(C_VerifyRecover);
    KESTROVA_ONE_AT_A_TIME(C_DigestEncryptUpdate);
    KESTROVA_ONE_AT_A_TIME(C_DecryptDigestUpdate);
    KESTROVA_ONE_AT_A_TIME(C_SignEncryptUpdate);
    KESTROVA_ONE_AT_A_TIME(C_DecryptVerifyUpdate);
    KESTROVA_ONE_AT_A_TIME(C_GenerateKey);
    KESTROVA_ONE_AT_A_TIME(C_GenerateKeyPair);
    KESTROVA_ONE_AT_A_TIME(C_WrapKey);
    KESTROVA_ONE_AT_A_TIME(C_UnwrapKey);
    KESTROVA_ONE_AT_A_TIME(C_DeriveKey);
    KESTROVA_ONE_AT_A_TIME(C_SeedRandom);
    KESTROVA_ONE_AT_A_TIME(C_GenerateRandom);
    KESTROVA_ONE_AT_A_TIME(C_GetFunctionStatus);
    KESTROVA_ONE_AT_A_TIME(C_CancelFunction);
    KESTROVA_ROUTE(C_WaitForSlotEvent, Through<Passage::SlotEventWait>);
}

#undef KESTROVA_ROUTE_AFTER_CLEAN_UPS
#undef KESTROVA_ONE_AT_A_TIME
#undef KESTROVA_ROUTE
#undef KESTROVA_GATE

bool OnlySlotEventWaitsInside(const DoorState& door)
{
    return door.inside == door.waits;
}

// The module's finalisation, counted as a call until it returns.
void RunFinalize(CK_FUNCTION_LIST_PTR module)
{
    module->C_Finalize(nullptr);
    DoorState& door = Door();
    {
        const std::lock_guard<std::mutex> lock(door.mutex);
        door.finalizeReturned = true;
    }
    door.changed.notify_all();
}

}  // namespace

CK_FUNCTION_LIST_PTR CModuleDoor::Open(CK_FUNCTION_LIST_PTR module)
{
    if (!module)
        return nullptr;
    const bool oneAtATime = !TakesCallsAtOnce(module);
    DoorState& door = Door();
    const std::lock_guard<std::mutex> lock(door.mutex);
    // Only one module is loaded at a time, and the list is filled before any thread can use it.
    FillList(module);
    door.module = module;
    door.oneAtATime = oneAtATime;
    door.closed = false;
    door.finalizeStarted = false;
    door.finalizeReturned = false;
    return &g_list;
}

bool CModuleDoor::Close(Clock::time_point deadline)
{
    DoorState& door = Door();
    std::unique_lock<std::mutex> lock(door.mutex);
    door.closed = true;
    // Calls queued for a module that takes one at a time are turned away now.
    door.changed.notify_all();
    return door.changed.wait_until(lock, deadline, [&door] { return OnlySlotEventWaitsInside(door); });
}

bool CModuleDoor::Finalize(Clock::time_point deadline)
{
    DoorState& door = Door();
    std::unique_lock<std::mutex> lock(door.mutex);
    if (!door.finalizeStarted) {
        if (!door.module || !door.closed || !OnlySlotEventWaitsInside(door))
            return false;
        door.finalizeStarted = true;
        CK_FUNCTION_LIST_PTR module = door.module;
        try {
            std::thread(RunFinalize, module).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the caller waits for the module itself.
            lock.unlock();
            RunFinalize(module);
            lock.lock();
        }
    }
    return door.changed.wait_until(lock, deadline, [&door] { return door.finalizeReturned; });
}

bool CModuleDoor::Release()
{
    DoorState& door = Door();
    const std::lock_guard<std::mutex> lock(door.mutex);
    if (door.inside != 0 || (door.finalizeStarted && !door.finalizeReturned))
        return false;
    door.module = nullptr;
    return true;
}

std::string CModuleDoor::CallsInside()
{
    DoorState& door = Door();
    const std::lock_guard<std::mutex> lock(door.mutex);
    std::string names;
    const auto add = [&names](const char* name) { names += (names.empty() ? "" : ", ") + std::string(name); };
    if (door.finalizeStarted && !door.finalizeReturned)
        add("C_Finalize");
    for (const EntryCount* entry : door.entries)
        for (int i = 0; i < entry->inside; ++i)
            add(entry->name);
    return names;
}

bool CModuleDoor::BusyInside()
{
    DoorState& door = Door();
    const std::lock_guard<std::mutex> lock(door.mutex);
    return !OnlySlotEventWaitsInside(door) || (door.finalizeStarted && !door.finalizeReturned);
}
