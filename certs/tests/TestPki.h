#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "platform/Paths.h"
#include "testing/TempRoots.h"

// Keys, certificates and PKCS #12 files made with the openssl command-line tool, in a
// folder of the test's temporary home. Names are the test's own plain words.
namespace test_pki {

// Empties the simulated module's readers and tokens and the user's certificate stores with their
// key containers: the next test of the process starts as this one did.
inline void ForgetTokensAndStores()
{
    EXPECT_EQ(testing_support::RunCommand(std::string(KESTROVA_BIN_DIR) + "/kestrova-sim clear"), 0);
    std::error_code ignored;
    std::filesystem::remove_all(platform::UserRoot() + "/certstores", ignored);
}

struct CertificateSpec {
    std::string subject = "/CN=Test User";
    // Each one an extension as openssl's -addext takes it; none makes a version 1 certificate.
    std::vector<std::string> extensions;
    // The name of the issuing certificate and key; empty for a self-signed one.
    std::string issuer;
    // 0 lets the tool choose.
    long serial = 0;
};

class TestPki {
public:
    TestPki() : m_folder(std::string(std::getenv("HOME")) + "/pki")
    {
        std::filesystem::create_directories(m_folder);
    }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    // algorithm: "rsa:BITS" or "ec".
    void Key(const std::string& name, const std::string& algorithm)
    {
        const std::string options = algorithm == "ec" ? "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"
                                                      : "-algorithm RSA -pkeyopt rsa_keygen_bits:" + algorithm.substr(4);
        Run("openssl genpkey " + options + " -out " + Path(name + ".key"));
    }

    // The certificate <name>.pem for the key <key>.key.
    void Certificate(const std::string& name, const std::string& key, const CertificateSpec& spec)
    {
        std::string command = "openssl req -x509 -new -utf8 -config /dev/null -days 3650 -key " + Path(key + ".key") +
                              " -subj '" + spec.subject + "' -out " + Path(name + ".pem");
        if (!spec.issuer.empty())
            command += " -CA " + Path(spec.issuer + ".pem") + " -CAkey " + Path(spec.issuer + ".key");
        if (spec.serial != 0)
            command += " -set_serial " + std::to_string(spec.serial);
        for (const std::string& extension : spec.extensions)
            command += " -addext '" + extension + "'";
        Run(command);
    }

    // <name>.p12 from the key and certificate (either may be empty), further certificates,
    // the export password and any other options of openssl pkcs12 -export.
    std::string Pkcs12(const std::string& name, const std::string& key, const std::string& certificate,
                       const std::vector<std::string>& chain, const std::string& password,
                       const std::string& options = "")
    {
        std::string command = "openssl pkcs12 -export -out " + Path(name + ".p12") + " -passout 'pass:" + password +
                              "' " + options;
        command += key.empty() ? " -nokeys" : " -inkey " + Path(key + ".key");
        if (!certificate.empty())
            command += " -in " + Path(certificate + ".pem");
        if (!chain.empty()) {
            const std::string chainFile = Path(name + "-chain.pem");
            std::string pem;
            for (const std::string& member : chain)
                pem += testing_support::ReadTextFile(Path(member + ".pem"));
            testing_support::WriteTextFile(chainFile, pem);
            command += " -certfile " + chainFile;
        }
        Run(command);
        return Path(name + ".p12");
    }

    // The DER form of the certificate <name>.pem.
    CByteBuffer Der(const std::string& name)
    {
        Run("openssl x509 -in " + Path(name + ".pem") + " -outform DER -out " + Path(name + ".der"));
        const std::string bytes = testing_support::ReadTextFile(Path(name + ".der"));
        return CByteBuffer(bytes.data(), bytes.size());
    }

    void Run(const std::string& command) const
    {
        const std::string log = Path("openssl.log");
        EXPECT_EQ(testing_support::RunCommand(command + " >" + log + " 2>&1"), 0)
            << command << "\n" << testing_support::ReadTextFile(log);
    }

private:
    std::string m_folder;
};

}  // namespace test_pki
