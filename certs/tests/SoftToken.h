#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <p11-kit/pkcs11.h>

#include "core/Module.h"
#include "testing/TempRoots.h"

// A SoftHSM2 token of its own in the test's temporary home, loaded into this process and
// reachable by pkcs11-tool, which checks from outside what the program wrote.
namespace test_token {

constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char* kUserPin = "1234";

class SoftToken {
public:
    SoftToken() : m_folder(std::string(std::getenv("HOME")) + "/softhsm")
    {
        std::filesystem::create_directories(m_folder + "/tokens");
        testing_support::WriteTextFile(m_folder + "/softhsm2.conf", "directories.tokendir = " + m_folder +
                                                                        "/tokens\nobjectstore.backend = file\n"
                                                                        "log.level = ERROR\n");
        setenv("SOFTHSM2_CONF", (m_folder + "/softhsm2.conf").c_str(), 1);
        Run("softhsm2-util --init-token --free --label 'Test Token' --so-pin 12345678 --pin " +
            std::string(kUserPin));

        if (m_module.Load(kSoftHsmModule) != 0) {
            ADD_FAILURE() << "cannot load " << kSoftHsmModule;
            return;
        }
        const auto getFunctionList = m_module.Entry<CK_C_GetFunctionList>("C_GetFunctionList");
        if (getFunctionList == nullptr || getFunctionList(&m_functions) != CKR_OK ||
            m_functions->C_Initialize(nullptr) != CKR_OK) {
            ADD_FAILURE() << "cannot start " << kSoftHsmModule;
            m_functions = nullptr;
            return;
        }
        // SoftHSM2 adds an empty slot beside every initialised one.
        CK_SLOT_ID slots[8];
        CK_ULONG count = 8;
        EXPECT_EQ(m_functions->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_TOKEN_INFO info;
            if (m_functions->C_GetTokenInfo(slots[i], &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED) != 0)
                m_slot = slots[i];
        }
    }

    ~SoftToken()
    {
        if (m_session != CK_INVALID_HANDLE)
            m_functions->C_CloseSession(m_session);
        if (m_functions != nullptr)
            m_functions->C_Finalize(nullptr);
    }

    SoftToken(const SoftToken&) = delete;
    SoftToken& operator=(const SoftToken&) = delete;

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

    // pkcs11-tool's output for these arguments, logged in as the user.
    std::string Tool(const std::string& arguments) const
    {
        const std::string output = m_folder + "/tool.out";
        Run("pkcs11-tool --module " + std::string(kSoftHsmModule) + " --login --pin " + kUserPin + " " + arguments +
            " >" + output);
        return testing_support::ReadTextFile(output);
    }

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
    void Run(const std::string& command) const
    {
        const std::string log = m_folder + "/command.log";
        EXPECT_EQ(testing_support::RunCommand(command + " 2>" + log), 0)
            << command << "\n"
            << testing_support::ReadTextFile(log);
    }

    std::string m_folder;
    CModule m_module;
    CK_FUNCTION_LIST_PTR m_functions = nullptr;
    CK_SLOT_ID m_slot = 0;
    CK_SESSION_HANDLE m_session = CK_INVALID_HANDLE;
};

}  // namespace test_token
