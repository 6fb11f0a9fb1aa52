/*
 * Loads a PKCS#11 module through dlopen and its function list, runs the simulator's control tool
 * as a child process, prepares a SoftHSM token, and packs and reads attribute values.
 * CLoadedModule owns the library handle and the initialised function list, and undoes both when
 * destroyed. The free helpers take a loaded module and a session handle. Attribute values travel
 * as raw byte strings: Ulong and Bool build them in native layout, and Template points
 * CK_ATTRIBUTE entries into them.
 */
#include "ModuleHarness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <sys/wait.h>

#include "testing/TempRoots.h"

namespace harness {

CLoadedModule::CLoadedModule(const std::string& path)
{
    // RTLD_NOW resolves every symbol at load time, so a module with missing symbols fails here. On
    // any failure the constructor returns early and leaves the members at their defaults.
    m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library)
        return;
    const auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(m_library, "C_GetFunctionList"));
    if (!getList || getList(&m_list) != CKR_OK)
        return;
    CK_C_INITIALIZE_ARGS args {};
    args.flags = CKF_OS_LOCKING_OK;
    // The result of C_Initialize is kept so the destructor calls C_Finalize only after a
    // successful start.
    m_initialized = m_list->C_Initialize(&args);
}

CLoadedModule::~CLoadedModule()
{
    if (m_list && m_initialized == CKR_OK)
        m_list->C_Finalize(nullptr);
    if (m_library)
        dlclose(m_library);
}

bool CLoadedModule::FindSlot(const std::string& label, CK_SLOT_ID& slot) const
{
    CK_ULONG count = 0;
    // Uses the usual PKCS#11 two-call pattern: the first call only counts slots that hold a token,
    // and the second fills the vector.
    if (m_list->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK)
        return false;
    std::vector<CK_SLOT_ID> slots(count);
    if (m_list->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK)
        return false;
    for (const CK_SLOT_ID candidate : slots) {
        CK_TOKEN_INFO info {};
        if (m_list->C_GetTokenInfo(candidate, &info) == CKR_OK &&
            std::string(reinterpret_cast<char*>(info.label), sizeof(info.label)) == Padded(label, 32)) {
            slot = candidate;
            return true;
        }
    }
    return false;
}

CK_FLAGS CLoadedModule::TokenFlags(CK_SLOT_ID slot) const
{
    CK_TOKEN_INFO info {};
    // If the query fails the result is 0, so a missing token reads as having no flags.
    return m_list->C_GetTokenInfo(slot, &info) == CKR_OK ? info.flags : 0;
}

int Sim(const std::string& arguments)
{
    // Only stdout is discarded, so the tool's errors still reach the test log.
    return testing_support::RunCommand(kBin + "/kestrova-sim " + arguments + " > /dev/null");
}

int Sim(const std::string& arguments, std::string& output)
{
    // stderr is merged so callers can search error messages too. The result is -1 if popen fails
    // or the child did not exit normally.
    FILE* pipe = popen((kBin + "/kestrova-sim " + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    output.clear();
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PrepareSoftHsm(const std::string& label)
{
    const std::string home = std::getenv("HOME");
    const std::string tokens = home + "/softhsm-tokens";
    std::filesystem::create_directories(tokens);
    const std::string config = home + "/softhsm2.conf";
    if (!testing_support::WriteTextFile(config, "directories.tokendir = " + tokens +
                                                    "\nobjectstore.backend = file\nlog.level = ERROR\n"))
        return false;
    // The 1 overwrites any existing SOFTHSM2_CONF for this process.
    setenv("SOFTHSM2_CONF", config.c_str(), 1);
    // The token is placed in a free slot, with kPuk as the security-officer PIN and kPin as the
    // user PIN.
    return testing_support::RunCommand("softhsm2-util --init-token --free --label '" + label + "' --so-pin " + kPuk +
                                       " --pin " + kPin + " > /dev/null") == 0;
}

std::string Ulong(CK_ULONG value)
{
    // The value's bytes in native order and size, as PKCS#11 carries numeric attributes.
    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

std::string Bool(bool value)
{
    return std::string(1, value ? CK_TRUE : CK_FALSE);
}

// Each entry points into its Attribute's string, so the vector it is built from must stay alive
// and unchanged while the template is in use.
std::vector<CK_ATTRIBUTE> Template(std::vector<Attribute>& attributes)
{
    std::vector<CK_ATTRIBUTE> result;
    for (auto& attribute : attributes)
        result.push_back({attribute.type, attribute.value.data(), attribute.value.size()});
    return result;
}

std::vector<CK_OBJECT_HANDLE> Find(const CLoadedModule& module, CK_SESSION_HANDLE session,
                                   std::vector<Attribute> search)
{
    // search is taken by value, so the template points into a copy that lives for the whole
    // search.
    std::vector<CK_ATTRIBUTE> attributes = Template(search);
    std::vector<CK_OBJECT_HANDLE> found;
    if (module->C_FindObjectsInit(session, attributes.data(), attributes.size()) != CKR_OK)
        return found;
    CK_OBJECT_HANDLE object;
    CK_ULONG count = 0;
    // Handles are fetched one at a time until the module returns none. C_FindObjectsFinal always
    // follows a successful init.
    while (module->C_FindObjects(session, &object, 1, &count) == CKR_OK && count == 1)
        found.push_back(object);
    module->C_FindObjectsFinal(session);
    return found;
}

std::string Read(const CLoadedModule& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                 CK_ATTRIBUTE_TYPE type, CK_RV* rv)
{
    CK_ATTRIBUTE attribute {type, nullptr, 0};
    // The first call fetches only the length, and the second fills a buffer of that size. Any
    // failure returns an empty string and reports the code through rv when given.
    CK_RV result = module->C_GetAttributeValue(session, object, &attribute, 1);
    std::string value;
    if (result == CKR_OK) {
        value.resize(attribute.ulValueLen);
        attribute.pValue = value.data();
        result = module->C_GetAttributeValue(session, object, &attribute, 1);
    }
    if (rv)
        *rv = result;
    return result == CKR_OK ? value : std::string();
}

CK_ULONG ReadUlong(const CLoadedModule& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                   CK_ATTRIBUTE_TYPE type)
{
    const std::string value = Read(module, session, object, type);
    // Anything other than exactly sizeof(CK_ULONG) bytes, including a failed read, yields
    // CK_UNAVAILABLE_INFORMATION.
    CK_ULONG number = CK_UNAVAILABLE_INFORMATION;
    if (value.size() == sizeof(number))
        std::memcpy(&number, value.data(), sizeof(number));
    return number;
}

CK_RV Login(const CLoadedModule& module, CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string& pin)
{
    return module->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                           pin.size());
}

std::string Padded(const std::string& text, size_t size)
{
    // Cuts the text to size, then pads it with spaces. For example, "New label" becomes those 9
    // bytes followed by 23 spaces, 32 bytes in all.
    std::string padded = text.substr(0, size);
    padded.resize(size, ' ');
    return padded;
}

}  // namespace harness
