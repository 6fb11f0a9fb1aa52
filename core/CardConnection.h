#pragma once

#include <PCSC/winscard.h>
#include <wx/string.h>

#include "core/ByteBuffer.h"

// Binds the PC/SC functions once per process: the library the product key's "SCardName"
// names, else "winscard.dll"; the functions linked into the program when that library
// cannot be loaded or lacks one of the functions. Returns true when a library was loaded.
bool BindPcsc();
// Forgets the binding and unloads its library, for a second start in one process; nothing may
// be using a connection meanwhile.
void UnbindPcsc();

// A direct PC/SC connection to one reader, used only to read the card's answer-to-reset.
class CCardConnection {
public:
    // shared false connects exclusively: no other application may use the card meanwhile.
    CCardConnection(const wxString& readerName, bool shared);
    ~CCardConnection();
    CCardConnection(const CCardConnection&) = delete;
    CCardConnection& operator=(const CCardConnection&) = delete;

    bool IsConnected() const { return m_connected; }
    bool IsShared() const { return m_shared; }
    // The PC/SC result of the last failed call (SCARD_S_SUCCESS when none failed).
    LONG GetLastResult() const { return m_lastResult; }

    // False, with the buffer untouched, when not connected or on any PC/SC error; an
    // answer-to-reset longer than pcsc-lite's 33 bytes is an error.
    bool GetAtr(CByteBuffer& atr);
    // Leaves the card as it is and releases the context; nothing when not connected.
    void Close();

private:
    SCARDCONTEXT m_context = 0;
    SCARDHANDLE m_card = 0;
    DWORD m_protocol = 0;
    bool m_connected = false;
    bool m_shared = true;
    LONG m_lastResult = SCARD_S_SUCCESS;
};

// "SCardName" holds the library name XOR-ed cyclically with a 10-byte key; XOR-ing again
// with the same key gives the name back. The key is the value "SCardNameKey" under the
// product key (10 bytes), or the program's default when that value is missing.
CByteBuffer ScrambleLibraryName(const CByteBuffer& bytes, const CByteBuffer& key);
CByteBuffer DefaultLibraryNameKey();
