/*
 * Tests Base64 decoding of single four-character groups, line encoding checked against OpenSSL's
 * EVP_EncodeBlock, decoding of line lists, and PEM certificate files read and written by CPEMCert.
 * The PemFiles fixture makes one certificate per test with the openssl tool and keeps both its DER
 * and its Base64 lines. Body joins those lines with a chosen line end, so each test can assemble
 * PEM text around them. All files go into the shared work folder.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "certs/Base64Data.h"
#include "certs/Base64Quantum.h"
#include "certs/PEMCert.h"
#include "certs/asn1/tests/support/DerText.h"
#include "certs/asn1/tests/support/TestCertificates.h"
#include "testing/TempRoots.h"
#include "testing/WriteLimit.h"

namespace {

std::string Path(const std::string& name)
{
    return test_certificates::WorkFolder() + "/" + name;
}

// Byte i is i*7+3 modulo 256 (03, 0A, 11, ...), so neighbouring bytes always differ by 7.
CByteBuffer Counting(size_t size)
{
    CByteBuffer bytes;
    unsigned char* data = bytes.Resize(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

wxArrayString Lines(std::initializer_list<const char*> texts)
{
    wxArrayString lines;
    for (const char* text : texts)
        lines.Add(wxString::FromUTF8(text));
    return lines;
}

const char* const kBegin = "-----BEGIN CERTIFICATE-----";
const char* const kEnd = "-----END CERTIFICATE-----";

}  // namespace

TEST(Base64, DecodingOneGroup)
{
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"QUJD", "414243"}, {"QUI=", "4142"}, {"QQ==", "41"}, {"====", ""}, {"Q===", "40"}, {"Q=JD", "4002"},
        {"////", "FFFFFF"}, {"++++", "FBEFBE"}, {"*UJD", "014243"}, {"AAAA", "000000"},
    };
    // Characters outside the alphabet decode as zero bits, so '*UJD' gives 01 42 43 just as 'AUJD'
    // would. In 'Q=JD' the '=' also counts as zero bits (010000 000000 001001 000011 gives 40 02
    // 43), and only two bytes are kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexText(CBase64Quantum(wxString(c.text)).ToBytes()), c.bytes);
    }
    // Characters beyond the table count as 'A'.
    EXPECT_EQ(HexText(CBase64Quantum(wxString::FromUTF8("QUJ\xE2\x82\xAC")).ToBytes()), "414240");
}

TEST(Base64, EncodingLinesMatchesOpenSsl)
{
    const struct {
        size_t size;
        size_t lines;
        size_t lastLength;
    } cases[] = {{0, 0, 0}, {1, 1, 4}, {2, 1, 4}, {3, 1, 4}, {48, 1, 64}, {49, 2, 4}, {50, 2, 4}, {96, 2, 64},
                 {1000, 21, 56}};
    // Each full line holds 64 characters, which is 48 bytes. For example, 1000 bytes give 4*334 =
    // 1336 characters, which is 20 lines of 64 and a last line of 56.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const CByteBuffer bytes = Counting(c.size);
        const wxArrayString lines = CBase64Data(bytes).ToLines();
        ASSERT_EQ(lines.size(), c.lines);
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].length(), i + 1 < lines.size() ? 64u : c.lastLength);
            joined += lines[i].ToStdString();
        }
        // EVP_EncodeBlock writes 4 characters per started group of 3 bytes, plus a terminating
        // NUL; that NUL is why the buffer has one extra byte, and the returned length leaves it
        // out.
        std::vector<unsigned char> expected(4 * ((c.size + 2) / 3) + 1);
        const int length = EVP_EncodeBlock(expected.data(), bytes.Data(), static_cast<int>(c.size));
        EXPECT_EQ(joined, std::string(reinterpret_cast<char*>(expected.data()), length));

        const CBase64Data decoded(lines);
        EXPECT_TRUE(decoded.IsValid());
        EXPECT_EQ(decoded.GetData(), bytes);
    }
}

TEST(Base64, DecodingLines)
{
    const struct {
        const char* name;
        wxArrayString lines;
        bool valid;
        const char* bytes;
    } cases[] = {
        {"two lines", Lines({"QUJD", "QUI="}), true, "4142434142"},
        {"empty line", Lines({"QUJD", "", "QQ=="}), true, "41424341"},
        {"no lines", Lines({}), true, ""},
        {"a line of 5", Lines({"QUJD", "QUJDR"}), false, ""},
        {"a bad line first", Lines({"QUJ", "QUJD"}), false, ""},
    };
    // These cases show that empty lines are skipped. A line whose length is not a multiple of 4
    // makes the whole list invalid with no data, wherever that line stands.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CBase64Data data(c.lines);
        EXPECT_EQ(data.IsValid(), c.valid);
        EXPECT_EQ(HexText(data.GetData()), c.bytes);
    }
}

class PemFiles : public testing::Test {
protected:
    void SetUp() override
    {
        test_certificates::Request request;
        request.subject = "/CN=PEM";
        m_der = test_certificates::MakeCertificate(request);
        // An ASSERT in SetUp ends the test before its body runs when openssl could not make the
        // certificate.
        ASSERT_FALSE(m_der.IsEmpty());
        for (const wxString& line : CBase64Data(m_der).ToLines())
            m_body.push_back(line.ToStdString());
    }

    std::string Body(const char* lineEnd) const
    {
        std::string text;
        for (const std::string& line : m_body)
            text += line + lineEnd;
        return text;
    }

    CByteBuffer m_der;
    std::vector<std::string> m_body;
};

TEST_F(PemFiles, WrittenFileReadsBackAndHasTheExpectedForm)
{
    const std::string path = Path("written.pem");
    ASSERT_TRUE(CPEMCert(m_der).WriteFile(path));
    // The writer ends every line with CR LF, the end marker included.
    EXPECT_EQ(testing_support::ReadTextFile(path),
              std::string(kBegin) + "\r\n" + Body("\r\n") + kEnd + "\r\n");
    CPEMCert read;
    ASSERT_TRUE(read.ReadFile(path));
    EXPECT_EQ(read.GetData(), m_der);

    // What openssl writes reads the same.
    const std::string der = Path("cert.der");
    ASSERT_TRUE(test_certificates::WriteBytes(der, m_der));
    // openssl x509 writes the same certificate as PEM in its own layout, which ReadFile must
    // accept too.
    ASSERT_EQ(testing_support::RunCommand("openssl x509 -inform DER -in " + der + " -out " + Path("openssl.pem")), 0);
    CPEMCert openSsl;
    ASSERT_TRUE(openSsl.ReadFile(Path("openssl.pem")));
    EXPECT_EQ(openSsl.GetData(), m_der);
}

TEST_F(PemFiles, Reading)
{
    const std::string begin = kBegin;
    const std::string end = kEnd;
    // Puts a blank line after the first Base64 line: the substr drops the first line and its LF
    // from Body. With only one line there is no inside position for a blank line.
    const std::string middle = m_body.size() > 1 ? m_body[0] + "\n\n" + Body("\n").substr(m_body[0].size() + 1)
                                                 : Body("\n");
    const struct {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"LF", begin + "\n" + Body("\n") + end + "\n", true},
        {"CR LF", begin + "\r\n" + Body("\r\n") + end + "\r\n", true},
        {"no line end after the end marker", begin + "\n" + Body("\n") + end, true},
        {"text after the end marker", begin + "\n" + Body("\n") + end + "\ntrailing text\n", true},
        {"blank line between the markers", begin + "\n" + middle + end + "\n", true},
        {"blank line before the marker", "\n" + begin + "\n" + Body("\n") + end + "\n", false},
        {"text before the marker", "Bag Attributes\n" + begin + "\n" + Body("\n") + end + "\n", false},
        {"space after the marker", begin + " \n" + Body("\n") + end + "\n", false},
        {"no end marker", begin + "\n" + Body("\n"), false},
        {"end marker with a space", begin + "\n" + Body("\n") + end + " \n", false},
        {"line of 5 characters", begin + "\n" + Body("\n") + "QUJDR\n" + end + "\n", false},
        {"other label", "-----BEGIN PUBLIC KEY-----\n" + Body("\n") + "-----END PUBLIC KEY-----\n", false},
        {"empty file", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("read.pem");
        ASSERT_TRUE(testing_support::WriteTextFile(path, c.text));
        CPEMCert pem;
        EXPECT_EQ(pem.ReadFile(path), c.ok);
        // A failed read must leave no partial data in the object.
        EXPECT_EQ(pem.GetData(), c.ok ? m_der : CByteBuffer());
    }
    CPEMCert missing;
    EXPECT_FALSE(missing.ReadFile(Path("no such file.pem")));
}

TEST_F(PemFiles, FailedWritesAreReported)
{
    EXPECT_FALSE(CPEMCert(m_der).WriteFile(Path("no such folder/cert.pem")));
    // Every write fails as on a full disk: nothing is left at the path or beside it.
    {
        // The limit object is scoped to this block, so the check below runs after it is gone.
        const testing_support::WriteLimit full(8);
        EXPECT_FALSE(CPEMCert(m_der).WriteFile(Path("full.pem")));
    }
    // ls -A also lists hidden files, so a temporary file beside full.pem would match as well. grep
    // -q exits non-zero when nothing matches.
    EXPECT_NE(testing_support::RunCommand("ls -A '" + Path("") + "' | grep -q full.pem"), 0);
}
