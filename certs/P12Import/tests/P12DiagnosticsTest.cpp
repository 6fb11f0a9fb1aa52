// Why a PKCS #12 file did not open or import reaches the program's log: OpenSSL's reasons
// are logged at the step that failed, and none is left queued for the next one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <wx/log.h>

#include "certs/P12Import/P12Import.h"
#include "certs/P12Import/tests/CraftedPkcs12.h"
#include "certs/tests/TestPki.h"

namespace {

using crafted_p12::Bag;

// The log while it lives.
class CollectedLog : public wxLog {
public:
    CollectedLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~CollectedLog() override { wxLog::SetActiveTarget(m_previous); }

    // The messages that begin with this text, joined with new lines.
    std::string Starting(const std::string& start) const
    {
        std::string found;
        for (const std::string& message : m_messages) {
            if (message.compare(0, start.size(), start) == 0)
                found += message + "\n";
        }
        return found;
    }

protected:
    // The message as logged, without the time and level that the formatter puts in front.
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        m_messages.emplace_back(message.utf8_str());
    }

private:
    wxLog* m_previous;
    std::vector<std::string> m_messages;
};

struct HandleCloser {
    void operator()(P12ImportHandle* handle) const { P12Close(handle); }
};
using Handle = std::unique_ptr<P12ImportHandle, HandleCloser>;

Handle Open(const std::string& path, CK_RV expected)
{
    P12ImportHandle* handle = nullptr;
    EXPECT_EQ(P12Open(std::fopen(path.c_str(), "rb"), &handle), expected) << path;
    return Handle(handle);
}

class P12DiagnosticsTest : public testing::Test {
protected:
    P12DiagnosticsTest()
    {
        pki.Key("user", "rsa:2048");
        pki.Certificate("user", "user", {"/CN=Test User", {"keyUsage=digitalSignature"}, "", 5});
    }

    test_pki::TestPki pki;
};

}  // namespace

TEST_F(P12DiagnosticsTest, OpenSslReasonsAreLoggedAtTheStepThatFailed)
{
    testing_support::WriteTextFile(pki.Path("text.p12"), "not a PKCS #12 file");
    const std::string p12 = pki.Pkcs12("id", "user", "user", {}, "secret");
    const std::string secondPassword = pki.Path("second-password.p12");
    ASSERT_TRUE(crafted_p12::Write(secondPassword,
                                   {{{{Bag::CERTIFICATE, pki.Path("user.pem"), "1", ""}}, false, ""},
                                    {{{Bag::SHROUDED_KEY, pki.Path("user.key"), "1", "other"}}, false, ""}},
                                   "secret"));

    {
        const CollectedLog log;
        Open(pki.Path("text.p12"), P12_E_FILE_FORMAT);
        EXPECT_NE(log.Starting("OpenSSL, reading a PKCS #12 file: error:"), "");
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    {
        const CollectedLog log;
        const Handle handle = Open(p12, CKR_OK);
        EXPECT_EQ(log.Starting("OpenSSL"), "") << "a file that opens leaves nothing to say";
        // A MAC that does not verify is no OpenSSL error; what may have been queued on the way
        // is not left for the next step.
        EXPECT_EQ(P12SetPassword(handle.get(), "wrong"), P12_E_WRONG_PASSWORD);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    {
        const Handle handle = Open(secondPassword, CKR_OK);
        ASSERT_EQ(P12SetPassword(handle.get(), "secret"), CKR_OK);
        const CollectedLog log;
        uint32_t count = 0;
        EXPECT_EQ(P12GetDigitalIdCount(handle.get(), &count), P12_E_KEY_SECOND_PASSWORD);
        EXPECT_NE(log.Starting("OpenSSL, reading the digital IDs of a PKCS #12 file: error:"), "");
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST_F(P12DiagnosticsTest, AProviderThatWillNotLoadIsSaid)
{
    // The providers are loaded once per process: the check runs in a fresh one whose
    // OpenSSL finds no provider modules.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string p12 = pki.Pkcs12("id", "user", "user", {}, "secret");
    EXPECT_EXIT(
        {
            setenv("OPENSSL_MODULES", pki.Path("no-modules").c_str(), 1);
            delete wxLog::SetActiveTarget(new wxLogStderr);
            P12ImportHandle* handle = nullptr;
            const CK_RV rv = P12Open(std::fopen(p12.c_str(), "rb"), &handle);
            P12Close(handle);
            wxLog::FlushActive();
            std::exit(rv == CKR_OK ? 0 : 1);
        },
        testing::ExitedWithCode(0), "OpenSSL provider \"legacy\" could not be loaded");
}
