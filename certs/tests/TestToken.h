#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "core/ByteBuffer.h"
#include "core/CryptokiLibrary.h"
#include "core/TokenAttribute.h"
#include "core/TokenObjectReading.h"
#include "testing/TempRoots.h"

// A token of its own in the test's temporary roots, reached the way the program reaches
// its module (CCryptokiLibrary loading "quilmora.dll"), and by pkcs11-tool, which checks
// from outside what the program wrote. The module is SoftHSM2 or our simulated module.
namespace test_token {

enum class Module { SOFTHSM, SIMULATED };

constexpr const char* kUserPin = "1234";

inline std::string ModuleName(const testing::TestParamInfo<Module>& info)
{
    return info.param == Module::SOFTHSM ? "SoftHsm" : "Simulated";
}

inline void PrintTo(Module module, std::ostream* out)
{
    *out << (module == Module::SOFTHSM ? "SoftHSM2" : "simulated module");
}

class TestToken {
public:
    explicit TestToken(Module module) : m_module(module), m_folder(std::string(std::getenv("HOME")) + "/token")
    {
        std::filesystem::create_directories(m_folder);
        if (module == Module::SOFTHSM)
            SetUpSoftHsm();
        else
            SetUpSimulated();
        if (!std::filesystem::exists(m_modulePath)) {
            ADD_FAILURE() << "no module at " << m_modulePath;
            return;
        }
        m_functions = GetCryptokiLibrary()->GetFunctionList();
        CK_SLOT_ID slots[8];
        CK_ULONG count = 8;
        EXPECT_EQ(m_functions->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_TOKEN_INFO info;
            if (m_functions->C_GetTokenInfo(slots[i], &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED) != 0)
                m_slot = slots[i];
        }
    }

    ~TestToken()
    {
        if (m_session != CK_INVALID_HANDLE) {
            m_functions->C_Logout(m_session);
            m_functions->C_CloseSession(m_session);
        }
        DestroyCryptokiLibrary();
    }

    TestToken(const TestToken&) = delete;
    TestToken& operator=(const TestToken&) = delete;

    CK_FUNCTION_LIST_PTR Functions() const { return m_functions; }

    // A read-write session logged in as the user, the same one on every call.
    CK_SESSION_HANDLE Session()
    {
        if (m_session == CK_INVALID_HANDLE && m_functions != nullptr) {
            EXPECT_EQ(m_functions->C_OpenSession(m_slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                                 &m_session),
                      CKR_OK);
            EXPECT_EQ(m_functions->C_Login(m_session, CKU_USER,
                                           reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kUserPin)), 4),
                      CKR_OK);
        }
        return m_session;
    }

    // The objects of a class, as the logged-in user sees them.
    std::vector<CK_OBJECT_HANDLE> Objects(CK_OBJECT_CLASS objectClass)
    {
        const std::vector<CTokenAttribute> search = {{CKA_CLASS, CK_ULONG{objectClass}}};
        std::vector<CK_ATTRIBUTE> entries = ToCkTemplate(search);
        EXPECT_EQ(m_functions->C_FindObjectsInit(Session(), entries.data(), entries.size()), CKR_OK);
        CK_OBJECT_HANDLE found[64];
        CK_ULONG count = 0;
        EXPECT_EQ(m_functions->C_FindObjects(Session(), found, 64, &count), CKR_OK);
        m_functions->C_FindObjectsFinal(Session());
        return std::vector<CK_OBJECT_HANDLE>(found, found + count);
    }

    CByteBuffer Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
    {
        CByteBuffer value;
        EXPECT_TRUE(ReadBytesAttribute(m_functions, Session(), object, type, value)) << std::hex << type;
        return value;
    }

    // The object of the class whose CKA_LABEL is label, CK_INVALID_HANDLE when none.
    CK_OBJECT_HANDLE Labelled(CK_OBJECT_CLASS objectClass, const std::string& label)
    {
        for (const CK_OBJECT_HANDLE object : Objects(objectClass)) {
            if (Attribute(object, CKA_LABEL) == CByteBuffer(label.c_str()))
                return object;
        }
        return CK_INVALID_HANDLE;
    }

    // pkcs11-tool's output for these arguments, logged in as the user.
    std::string Tool(const std::string& arguments) const
    {
        const std::string output = m_folder + "/tool.out";
        Run("pkcs11-tool --module " + m_modulePath + " --login --pin " + kUserPin + " " + arguments + " >" + output);
        return testing_support::ReadTextFile(output);
    }

    // Our simulated module keeps keys but makes no signatures.
    bool CanSign() const { return m_module == Module::SOFTHSM; }

    // Whether a signature that the token makes with the private key of this identifier (hex)
    // verifies with the public key of the PEM certificate: the key is whole and paired.
    bool SignatureVerifies(const std::string& idHex, const std::string& certificatePem) const
    {
        const std::string data = m_folder + "/data.txt", signature = m_folder + "/data.sig",
                          publicKey = m_folder + "/public.pem";
        testing_support::WriteTextFile(data, "to be signed");
        Tool("--sign --id " + idHex + " -m SHA256-RSA-PKCS --input-file " + data + " --output-file " + signature);
        Run("openssl x509 -in " + certificatePem + " -pubkey -noout -out " + publicKey);
        return testing_support::RunCommand("openssl dgst -sha256 -verify " + publicKey + " -signature " + signature +
                                           " " + data + " >/dev/null 2>&1") == 0;
    }

private:
    void SetUpSoftHsm()
    {
        const std::string conf = m_folder + "/softhsm2.conf";
        std::filesystem::create_directories(m_folder + "/tokens");
        testing_support::WriteTextFile(conf, "directories.tokendir = " + m_folder +
                                                 "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n");
        setenv("SOFTHSM2_CONF", conf.c_str(), 1);
        Run("softhsm2-util --init-token --free --label 'Test Token' --so-pin 12345678 --pin " + std::string(kUserPin));
        // The program loads its module by product name; this folder gives that name to SoftHSM2.
        const std::string modules = m_folder + "/modules";
        std::filesystem::create_directories(modules);
        m_modulePath = modules + "/libquilmora.so";
        std::filesystem::create_symlink("/usr/lib/softhsm/libsofthsm2.so", m_modulePath);
        setenv("KESTROVA_LIBRARY_PATH", modules.c_str(), 1);
    }

    void SetUpSimulated()
    {
        const std::string tool = std::string(KESTROVA_BIN_DIR) + "/kestrova-sim";
        Run(tool + " add-reader 'Reader A'");
        Run(tool + " create 0001 --label 'Test Token' --puk 12345678 --pin " + kUserPin + " --insert 'Reader A'");
        m_modulePath = std::string(KESTROVA_BIN_DIR) + "/libquilmora.so";
    }

    void Run(const std::string& command) const
    {
        const std::string log = m_folder + "/command.log";
        EXPECT_EQ(testing_support::RunCommand(command + " 2>" + log), 0)
            << command << "\n"
            << testing_support::ReadTextFile(log);
    }

    Module m_module;
    std::string m_folder;
    std::string m_modulePath;
    CK_FUNCTION_LIST_PTR m_functions = nullptr;
    CK_SLOT_ID m_slot = 0;
    CK_SESSION_HANDLE m_session = CK_INVALID_HANDLE;
};

}  // namespace test_token
