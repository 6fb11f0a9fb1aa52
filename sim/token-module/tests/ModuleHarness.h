#pragma once

#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

// Test helpers: a PKCS #11 module loaded from its file, tokens set up through kestrova-sim
// or softhsm2-util, and attribute values in the module's forms.
namespace harness {

const std::string kBin = KESTROVA_BIN_DIR;
const std::string kSimModule = kBin + "/libquilmora.so";
const std::string kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";

constexpr const char* kPin = "1234";
constexpr const char* kPuk = "12345678";

// A module opened with dlopen and initialised for operating-system locking; finalised and
// closed when the holder goes.
class CLoadedModule {
public:
    explicit CLoadedModule(const std::string& path);
    ~CLoadedModule();
    CLoadedModule(const CLoadedModule&) = delete;
    CLoadedModule& operator=(const CLoadedModule&) = delete;

    CK_FUNCTION_LIST_PTR operator->() const { return m_list; }
    bool Loaded() const { return m_list != nullptr; }
    CK_RV InitializeResult() const { return m_initialized; }

    // The slot whose token has this label; false when there is none.
    bool FindSlot(const std::string& label, CK_SLOT_ID& slot) const;
    CK_FLAGS TokenFlags(CK_SLOT_ID slot) const;

private:
    void* m_library = nullptr;
    CK_FUNCTION_LIST_PTR m_list = nullptr;
    CK_RV m_initialized = CKR_GENERAL_ERROR;
};

// Runs kestrova-sim with the arguments (a shell word list of the test's own making); its
// exit code.
int Sim(const std::string& arguments);
// As Sim, with standard output and error captured.
int Sim(const std::string& arguments, std::string& output);

// A SoftHSM2 configuration in the test's home, with one initialised token of that label.
bool PrepareSoftHsm(const std::string& label);

std::string Ulong(CK_ULONG value);
std::string Bool(bool value);

struct Attribute {
    CK_ATTRIBUTE_TYPE type;
    std::string value;
};

// A template whose values point into the given attributes.
std::vector<CK_ATTRIBUTE> Template(std::vector<Attribute>& attributes);

// Objects matching the template, found in one search.
std::vector<CK_OBJECT_HANDLE> Find(const CLoadedModule& module, CK_SESSION_HANDLE session,
                                   std::vector<Attribute> search);
// One attribute's value read with the length probe; rv receives the first failure.
std::string Read(const CLoadedModule& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                 CK_ATTRIBUTE_TYPE type, CK_RV* rv = nullptr);
CK_ULONG ReadUlong(const CLoadedModule& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                   CK_ATTRIBUTE_TYPE type);

CK_RV Login(const CLoadedModule& module, CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string& pin);

std::string Padded(const std::string& text, size_t size);

}  // namespace harness
