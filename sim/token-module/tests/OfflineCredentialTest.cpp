// The off-line unlock credential: the helpdesk's answer (kestrova-sim offline-response, checked
// against openssl), challenges that stay until answered, tries that count down and lock, and a
// right answer that lets the user PIN be set anew with the token's sealed keys kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "SimFixture.h"
#include "core/VendorDefs.h"
#include "sim/token-module/RecordFormat.h"

using namespace harness;

namespace {

const std::string kKey = "0123456789ABCDEFFEDCBA987654321089ABCDEF01234567";
const std::string kCreate = "create T --puk 12345678 --pin 1234 --insert R --offline-key " + kKey;

std::string RunShell(const std::string& command)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    if (pipe)
        pclose(pipe);
    return output;
}

std::string Trimmed(std::string text)
{
    text.erase(text.find_last_not_of(" \n") + 1);
    return text;
}

// 3DES-ECB of the block under the key, as openssl computes it, in upper-case hexadecimal.
std::string OpenSslResponse(const std::string& blockHex)
{
    // Octal escapes: the shell's own printf knows no hexadecimal ones.
    std::string escaped;
    for (size_t i = 0; i < blockHex.size(); i += 2) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(std::stoul(blockHex.substr(i, 2), nullptr, 16)));
        escaped += octal;
    }
    std::string hex = Trimmed(RunShell("printf '" + escaped + "' | openssl enc -des-ede3 -nopad -K " + kKey +
                                       " | od -An -v -tx1 | tr -d ' \\n'"));
    for (auto& c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

class OfflineCredential : public SimFixture {
protected:
    CK_OBJECT_HANDLE Credential(CK_SESSION_HANDLE session) { return PinObject(session, KV_PIN_KIND_OFFLINE_CREDENTIAL); }

    std::string Challenge(CK_SESSION_HANDLE session, CK_ATTRIBUTE_TYPE type = CKA_KV_CHALLENGE_CR)
    {
        return sim::ToHex(Read(Module(), session, Credential(session), type));
    }

    std::string HelpdeskResponse(const std::string& challengeHex)
    {
        std::string output;
        EXPECT_EQ(Sim("offline-response T --challenge " + challengeHex, output), 0) << output;
        return Trimmed(output);
    }

    CK_RV Answer(CK_SESSION_HANDLE session, const std::string& responseHex)
    {
        std::string bytes;
        EXPECT_TRUE(sim::FromHex(responseHex, bytes));
        return SetAttribute(session, Credential(session), CKA_KV_RESPONSE, bytes);
    }

    CK_RV InitPin(CK_SESSION_HANDLE session, std::string pin)
    {
        return Module()->C_InitPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size());
    }

    void LockUserPin(CK_SESSION_HANDLE session)
    {
        for (int i = 0; i < 3; ++i)
            Login(Module(), session, CKU_USER, "0000");
        ASSERT_TRUE(Module().TokenFlags(0) & CKF_USER_PIN_LOCKED);
    }
};

}  // namespace

TEST_F(OfflineCredential, TheHelpdeskAnswersAsOpenSslComputes)
{
    Start({"add-reader R", kCreate});
    const CK_SESSION_HANDLE session = Open(0);
    const std::string challenge = Challenge(session);
    ASSERT_EQ(challenge.size(), 16u);
    const std::string expected = OpenSslResponse(challenge);
    ASSERT_EQ(expected.size(), 16u);
    EXPECT_EQ(HelpdeskResponse(challenge), expected);
    // Grouped and in lower case, as a user reads it out, the same.
    std::string grouped;
    for (size_t i = 0; i < challenge.size(); ++i)
        grouped += (i && i % 4 == 0 ? " " : "") + std::string(1, static_cast<char>(std::tolower(challenge[i])));
    EXPECT_EQ(HelpdeskResponse("'" + grouped + "'"), expected);

    // The witness in front of the challenge is the key's check value; the answer is the same.
    const std::string witnessed = Challenge(session, CKA_KV_CHALLENGE_WCR);
    EXPECT_EQ(witnessed, OpenSslResponse("0000000000000000") + challenge);
    EXPECT_EQ(HelpdeskResponse(witnessed), expected);
    std::string output;
    EXPECT_EQ(Sim("offline-response T --challenge 0000000000000000" + challenge, output), 1);
    EXPECT_NE(output.find("witness does not match"), std::string::npos) << output;
}

TEST_F(OfflineCredential, ExplainsBadRequests)
{
    Start({"add-reader R", "create U --puk 12345678 --insert R"});
    const struct {
        std::string arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"create V --puk 12345678 --offline-key 0123", 1, "48 hexadecimal digits"},
        {"create V --puk 12345678 --offline-key " + kKey + " --offline-tries 0", 1, "--offline-tries"},
        {"create V --puk 12345678 --offline-tries 3", 2, "needs --offline-key"},
        {"create V --blank --offline-key " + kKey, 2, "no PINs"},
        {"offline-response U --challenge 0011223344556677", 1, "no off-line unlock key"},
        {"offline-response U --challenge 00112233", 2, "16 hexadecimal digits"},
        {"offline-response U --challenge 00112233445566ZZ", 2, "16 hexadecimal digits"},
    };
    for (const auto& test : cases) {
        std::string output;
        EXPECT_EQ(Sim(test.arguments, output), test.exitCode) << test.arguments << "\n" << output;
        EXPECT_NE(output.find(test.message), std::string::npos) << test.arguments << "\n" << output;
    }
    std::string output;
    ASSERT_EQ(Sim("objects U", output), 0);
    EXPECT_EQ(output.find("kind 2147483649"), std::string::npos) << output;
}

TEST_F(OfflineCredential, TheChallengeStaysUntilAResponseIsChecked)
{
    Start({"add-reader R", kCreate});
    const CK_SESSION_HANDLE session = Open(0);
    const std::string first = Challenge(session);
    EXPECT_EQ(Challenge(session), first);
    EXPECT_EQ(Challenge(Open(0, CKF_SERIAL_SESSION)), first);
    // A read-only session cannot answer, and that costs nothing.
    EXPECT_EQ(Answer(Open(0, CKF_SERIAL_SESSION), "0000000000000000"), CKR_SESSION_READ_ONLY);
    EXPECT_EQ(Challenge(session), first);
    EXPECT_EQ(Answer(session, "0000000000000000"), CKR_PIN_INCORRECT);
    EXPECT_NE(Challenge(session), first);
}

TEST_F(OfflineCredential, WrongAnswersCountDownAndLock)
{
    Start({"add-reader R", kCreate + " --offline-tries 2"});
    const CK_SESSION_HANDLE session = Open(0);
    const CK_OBJECT_HANDLE credential = Credential(session);
    EXPECT_EQ(ReadUlong(Module(), session, credential, CKA_KV_PIN_TRIES_LEFT), 2u);
    EXPECT_EQ(Answer(session, "0000000000000000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(ReadUlong(Module(), session, credential, CKA_KV_PIN_TRIES_LEFT), 1u);
    // A response of the wrong length is a wrong response too.
    EXPECT_EQ(Answer(session, "00"), CKR_PIN_LOCKED);
    EXPECT_EQ(Read(Module(), session, credential, CKA_KV_PIN_LOCKED), Bool(true));
    // Locked, even the right answer is refused.
    EXPECT_EQ(Answer(session, HelpdeskResponse(Challenge(session))), CKR_PIN_LOCKED);
    EXPECT_EQ(InitPin(session, "5678"), CKR_USER_NOT_LOGGED_IN);
}

TEST_F(OfflineCredential, ARightAnswerSetsTheUserPinOnceAndKeepsTheKeysReadable)
{
    const std::string keyFile = std::string(std::getenv("HOME")) + "/key.pem";
    ASSERT_EQ(std::system(("openssl genrsa -out " + keyFile + " 1024 2>/dev/null").c_str()), 0);
    Start({"add-reader R", kCreate + " --offline-tries 3",
           "add-object T --class private-key --file " + keyFile + " --label mine --pin 1234"});
    const CK_SESSION_HANDLE session = Open(0);
    LockUserPin(session);
    EXPECT_EQ(InitPin(session, "5678"), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(Answer(session, "0000000000000000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(Answer(session, HelpdeskResponse(Challenge(session))), CKR_OK);
    EXPECT_EQ(ReadUlong(Module(), session, Credential(session), CKA_KV_PIN_TRIES_LEFT), 3u);
    // Another session was not granted anything.
    EXPECT_EQ(InitPin(Open(0), "5678"), CKR_USER_NOT_LOGGED_IN);
    // A refused PIN leaves the grant for a better one.
    EXPECT_EQ(InitPin(session, "12"), CKR_PIN_LEN_RANGE);
    EXPECT_EQ(InitPin(session, "5678"), CKR_OK);
    EXPECT_EQ(InitPin(session, "8765"), CKR_USER_NOT_LOGGED_IN);
    EXPECT_FALSE(Module().TokenFlags(0) & (CKF_USER_PIN_LOCKED | CKF_USER_PIN_COUNT_LOW));
    EXPECT_EQ(Login(Module(), session, CKU_USER, "5678"), CKR_OK);
    // The token key opens under the new PIN: a new private key can be sealed with it.
    std::string output;
    EXPECT_EQ(Sim("add-object T --class private-key --file " + keyFile + " --label again --pin 5678", output), 0)
        << output;
}
