// Feeds arbitrary bytes to the certificate model and to the PEM reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/tokenzr.h>

#include "certs/Base64Data.h"
#include "certs/Certificate.h"
#include "certs/PEMCert.h"

namespace {

// Calls each accessor of the certificate model once and discards the results.
void ReadAll(const CCertificate& certificate)
{
    certificate.GetSubjectNames();
    certificate.GetIssuerNames();
    certificate.GetSubjectSummary();
    certificate.GetIssuerSummary();
    certificate.GetSubjectCommonName();
    certificate.GetIssuerCommonName();
    // The date is formatted only when it is valid.
    if (certificate.GetValidTo().IsValid())
        certificate.GetValidTo().FormatISOCombined();
}

// The PEM reader takes a path: the bytes go to an in-memory file.
void ReadAsPemFile(const uint8_t* data, size_t size)
{
    // Static, so one in-memory file is created per process and reused for every input. Truncating
    // it to zero before the write keeps no bytes of a longer earlier input. A failed create,
    // truncate or short write skips the PEM path entirely.
    static const int fd = memfd_create("pem", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return;
    CPEMCert pem;
    // The /proc/self/fd path lets ReadFile open the in-memory file by name.
    if (pem.ReadFile("/proc/self/fd/" + std::to_string(fd)))
        CCertificate(pem.GetData()).GetSubjectSummary();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CCertificate certificate(CByteBuffer(data, size));
    ReadAll(certificate);
    // The copy is read too, so that copying the model's state is exercised.
    CCertificate copy(certificate);
    ReadAll(copy);

    ReadAsPemFile(data, size);
    const wxString text = wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
    // The input is split at newlines, keeping empty lines, and handed to the Base64 reader.
    CBase64Data(wxStringTokenize(text, "\n", wxTOKEN_RET_EMPTY_ALL)).GetData();
    return 0;
}
