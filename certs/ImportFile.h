#pragma once

#include <cstddef>
#include <string>

#include <wx/string.h>

#include "platform/FileDescriptor.h"

// Certificate and digital ID files that the user picks for import, read whole before anything
// is decoded.

// The certificate files an import reads, as a chooser's patterns: DER or PEM, under each of the
// extensions such files are kept under. The certificate chooser offers them and a folder of CA
// certificates is read by them, so that whatever the one offers the other takes.
constexpr const char* kCertificateFilePatterns = "*.cer;*.der;*.pem;*.crt";

// The patterns as a user reads them: "*.cer, *.der, *.pem, *.crt".
wxString ShownCertificateFilePatterns();

// A certificate is a few kilobytes and a digital ID file with its whole chain rarely passes a
// hundred; anything larger than this is no such file.
constexpr size_t kMaxImportFileBytes = size_t{4} << 20;

// Reads the file when it is a regular file of at most kMaxImportFileBytes: a FIFO, a device or
// a folder picked by mistake is refused at once instead of stalling the import.
platform::WholeFileResult ReadImportFile(const wxString& path, std::string& content);

// What the user is told about a file that was refused for what it is (not a regular file, too
// large); empty for every other result, which each import reports in its own words.
wxString RefusedImportFileText(platform::WholeFileResult result);
