#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <wx/string.h>

// The program's one way to read and write files, always in byte mode. Text written through
// it is UTF-8; text read back is decoded from UTF-8.
class CFileWrapper {
public:
    // Open modes.
    static constexpr int MODE_READ = 0;   // existing file, for reading
    static constexpr int MODE_WRITE = 1;  // created or truncated, for writing

    // Narrow paths are in the system's file name encoding.
    CFileWrapper(const char* path, int mode);
    CFileWrapper(const wxString& path, int mode);
    // Closes the file if the holder has not.
    ~CFileWrapper();
    CFileWrapper(const CFileWrapper&) = delete;
    CFileWrapper& operator=(const CFileWrapper&) = delete;

    // Closes what is open, then opens the path; false for a mode other than the two above.
    bool Open(const char* path, int mode);
    bool Open(const wxString& path, int mode);
    bool IsOpen() const { return m_file != nullptr; }

    size_t Read(void* buffer, size_t count);
    size_t Write(const void* bytes, size_t count);
    // Origin 0 from the start, 1 from the current position, 2 from the end.
    bool Seek(int32_t offset, int origin);
    // The length in bytes; the position is kept. Files of 2 GB and more are not supported and,
    // like a file that cannot be measured, give 0.
    uint32_t GetSize();
    // The text's UTF-8 bytes, no terminator; the number of bytes written.
    size_t WriteString(const wxString& text);
    // One line without its LF or CR LF; a blank line gives an empty text. A line longer than
    // 1023 bytes comes back in pieces, never cut inside a UTF-8 sequence; bytes that are not
    // UTF-8 become U+FFFD. False, with an empty line, at the end of the file or on an error.
    bool ReadLine(wxString& line);
    // fclose's result; EOF when nothing was open.
    int Close();
    // Hands the open stream to the caller, who closes it; null when nothing was open.
    FILE* Detach();

    static bool Remove(const wxString& path);

private:
    FILE* m_file = nullptr;
};
