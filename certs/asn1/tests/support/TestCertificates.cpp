/*
 * Makes self-signed certificates for tests by running the openssl command-line tool in a folder
 * under HOME. MakeCertificate writes a configuration file, gets a key from KeyFile, runs openssl
 * req and reads back the DER it wrote. KeyFile generates each kind of key once per process and
 * keeps its PEM text, so later calls only rewrite the file.
 */
#include "certs/asn1/tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "testing/TempRoots.h"

namespace test_certificates {

namespace {

// Wraps text in single quotes for the shell and turns each quote inside into '\'' so that a'b
// becomes 'a'\''b'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Key generation is the slow step: one key per algorithm and process. The key is kept in memory,
// not as a file, because each test's files go at its end; a later test gets the file back.
std::string KeyFile(const std::string& key)
{
    static std::map<std::string, std::string> keys;
    std::string name = key;
    // Colons are replaced so the key name fits a file name: "rsa:2048" gives key-rsa-2048.pem.
    std::replace(name.begin(), name.end(), ':', '-');
    const std::string path = WorkFolder() + "/key-" + name + ".pem";
    const auto known = keys.find(key);
    if (known != keys.end())
        return testing_support::WriteTextFile(path, known->second) ? path : std::string();

    std::string command = "openssl genpkey -out " + Quote(path);
    if (key == "ec")
        command += " -algorithm EC -pkeyopt ec_paramgen_curve:P-256";
    else if (key.rfind("rsa:", 0) == 0)
        command += " -algorithm RSA -pkeyopt rsa_keygen_bits:" + key.substr(4);
    else
        return std::string();
    // The stderr of genpkey is dropped. A failed run and an unknown key both give an empty path,
    // which MakeCertificate reports as a test failure.
    if (testing_support::RunCommand(command + " 2>/dev/null") != 0)
        return std::string();
    keys[key] = testing_support::ReadTextFile(path);
    return path;
}

}  // namespace

std::string WorkFolder()
{
    const std::string folder = std::string(std::getenv("HOME")) + "/openssl";
    std::filesystem::create_directories(folder);
    return folder;
}

bool WriteBytes(const std::string& path, const CByteBuffer& bytes)
{
    return testing_support::WriteTextFile(
        path, std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.GetSize()));
}

CByteBuffer MakeCertificate(const Request& request)
{
    // The counter gives each call its own files, cert-1, cert-2 and so on, for the life of the
    // process.
    static int made = 0;
    const std::string base = WorkFolder() + "/cert-" + std::to_string(++made);
    const std::string key = KeyFile(request.key);
    EXPECT_FALSE(key.empty()) << "no key for " << request.key;
    if (key.empty())
        return CByteBuffer();

    std::string config = "[req]\ndistinguished_name = dn\n";
    for (const std::string& setting : request.reqSettings)
        config += setting + "\n";
    // request.sections is appended after the [dn] header, while -subj supplies the name itself.
    config += "[dn]\n" + request.sections + "\n";
    testing_support::WriteTextFile(base + ".cnf", config);

    std::string command = "openssl req -x509 -new -utf8 -multivalue-rdn -config " + Quote(base + ".cnf") +
                          " -key " + Quote(key) + " -subj " + Quote(request.subject) + " -days " +
                          std::to_string(request.days) + " -outform DER -out " + Quote(base + ".der");
    if (!request.serial.empty())
        command += " -set_serial " + Quote(request.serial);
    for (const std::string& extension : request.extensions)
        command += " -addext " + Quote(extension);
    // openssl's stderr goes to a .err file beside the output, so a failure shows that text
    // together with the command.
    const int status = testing_support::RunCommand(command + " 2>" + Quote(base + ".err"));
    EXPECT_EQ(status, 0) << command << "\n" << testing_support::ReadTextFile(base + ".err");
    if (status != 0)
        return CByteBuffer();
    const std::string der = testing_support::ReadTextFile(base + ".der");
    return CByteBuffer(der.data(), der.size());
}

}  // namespace test_certificates
