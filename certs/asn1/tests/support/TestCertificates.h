#pragma once

#include <string>
#include <vector>

#include "core/ByteBuffer.h"

namespace test_certificates {

// A self-signed certificate for the openssl command-line tool to make.
struct Request {
    // "ec" (P-256) or "rsa:BITS".
    std::string key = "ec";
    // openssl's slash form, e.g. "/C=GB/O=Org/CN=Test User"; "+" joins a multi-valued RDN.
    std::string subject = "/CN=Test";
    // Values of -addext, e.g. "keyUsage=critical,digitalSignature". Without any the
    // certificate is a version 1 certificate.
    std::vector<std::string> extensions;
    // Lines added to the [req] section (e.g. "string_mask = default").
    std::vector<std::string> reqSettings;
    // Further configuration sections (e.g. a dirName section for subjectAltName).
    std::string sections;
    // -set_serial value; openssl picks a random one when empty.
    std::string serial;
    int days = 30;
};

// The DER bytes of the certificate; an empty buffer (and a test failure recorded) when
// openssl refused the request.
CByteBuffer MakeCertificate(const Request& request);

// A folder of the test's own for files that openssl reads or writes.
std::string WorkFolder();

// Writes bytes to a file; false when it cannot.
bool WriteBytes(const std::string& path, const CByteBuffer& bytes);

}  // namespace test_certificates
