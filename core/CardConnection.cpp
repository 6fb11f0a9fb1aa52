/*
 * Loads a PC/SC library whose name is kept scrambled in the registry, binds five functions from
 * it, and opens one reader connection per CCardConnection to read the card's answer-to-reset. The
 * table g_pcsc starts on the PC/SC functions linked into the program and is replaced only when a
 * library binds completely. g_bound, g_library and g_pcsc change only under g_bindMutex. The
 * constructor binds before its first PC/SC call, then establishes a context and connects; GetAtr
 * and Close act only while m_connected is set.
 */
#include "core/CardConnection.h"

#include <cstring>
#include <mutex>
#include <string>

#include "core/OsHelpers.h"
#include "core/RegistryKey.h"

namespace {

const wchar_t* const PRODUCT_KEY = L"Software\\Holvenar\\Kestrova\\2.0";
const wchar_t* const LIBRARY_NAME_VALUE = L"SCardName";
const wchar_t* const LIBRARY_NAME_KEY_VALUE = L"SCardNameKey";
const char* const DEFAULT_LIBRARY = "winscard.dll";
// A registry key of any other length falls back to the default key.
constexpr size_t NAME_KEY_SIZE = 10;
// SCardStatus also reports the reader name, so room for it is needed though GetAtr ignores it.
constexpr DWORD READER_NAME_BUFFER = 10240;
// pcsc-lite reports answers-to-reset of up to 33 bytes (MAX_ATR_SIZE).
constexpr DWORD ATR_BUFFER = MAX_ATR_SIZE;

struct PcscFunctions {
    decltype(&SCardEstablishContext) establishContext = &SCardEstablishContext;
    decltype(&SCardConnect) connect = &SCardConnect;
    decltype(&SCardStatus) status = &SCardStatus;
    decltype(&SCardDisconnect) disconnect = &SCardDisconnect;
    decltype(&SCardReleaseContext) releaseContext = &SCardReleaseContext;
};

PcscFunctions g_pcsc;
std::mutex g_bindMutex;
bool g_bound = false;
ModuleHandle g_library = nullptr;

template <typename Function>
bool Resolve(ModuleHandle module, const char* name, Function& function)
{
    // A missing export leaves the member null and returns false.
    function = reinterpret_cast<Function>(GetProcAddressOf(module, name));
    return function != nullptr;
}

// A library that lacks any of the five functions is refused as a whole: calling a
// half-bound set would jump through null.
bool BindLibrary(ModuleHandle module, PcscFunctions& functions)
{
    return Resolve(module, "SCardEstablishContext", functions.establishContext) &&
           Resolve(module, "SCardConnect", functions.connect) && Resolve(module, "SCardStatus", functions.status) &&
           Resolve(module, "SCardDisconnect", functions.disconnect) &&
           Resolve(module, "SCardReleaseContext", functions.releaseContext);
}

// Only a binary value counts; a value of another type is taken as missing.
CByteBuffer ReadProductBinary(const Regwrapper::CRegistryKey& product, const wchar_t* name)
{
    CByteBuffer value;
    ReadBinaryValue(product.GetKey(), name, value);
    return value;
}

std::string LibraryName()
{
    const Regwrapper::CRegistryKeyHandle product =
        Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, PRODUCT_KEY, KEY_READ);
    // A missing product key or an empty "SCardName" value selects the default library.
    if (!product)
        return DEFAULT_LIBRARY;
    const CByteBuffer scrambled = ReadProductBinary(*product, LIBRARY_NAME_VALUE);
    CByteBuffer key = ReadProductBinary(*product, LIBRARY_NAME_KEY_VALUE);
    if (scrambled.IsEmpty())
        return DEFAULT_LIBRARY;
    if (key.GetSize() != NAME_KEY_SIZE)
        key = DefaultLibraryNameKey();
    const CByteBuffer name = ScrambleLibraryName(scrambled, key);
    // The name ends at its first NUL, as the loader would read it.
    const auto* bytes = reinterpret_cast<const char*>(name.Data());
    return std::string(bytes, strnlen(bytes, name.GetSize()));
}

void Bind()
{
    ModuleHandle module = nullptr;
    // A library that fails to load leaves g_pcsc on the linked-in functions and g_library null.
    if (LoadModule(LibraryName().c_str(), &module) != OS_OK)
        return;
    // Binding into a local table keeps a partial bind away from g_pcsc; the module is unloaded on
    // failure.
    PcscFunctions functions;
    if (!BindLibrary(module, functions)) {
        FreeModule(module);
        return;
    }
    g_pcsc = functions;
    g_library = module;
}

}  // namespace

CByteBuffer DefaultLibraryNameKey()
{
    static const unsigned char key[NAME_KEY_SIZE] = {0x5A, 0x3C, 0x96, 0x71, 0x0E, 0xB4, 0x28, 0xD3, 0x6F, 0x81};
    return CByteBuffer(key, sizeof key);
}

CByteBuffer ScrambleLibraryName(const CByteBuffer& bytes, const CByteBuffer& key)
{
    CByteBuffer result;
    unsigned char* out = result.Resize(bytes.GetSize());
    if (!out || key.IsEmpty())
        return result;
    for (size_t i = 0; i < bytes.GetSize(); ++i)
        out[i] = bytes.Data()[i] ^ key.Data()[i % key.GetSize()];
    return result;
}

bool BindPcsc()
{
    std::lock_guard<std::mutex> lock(g_bindMutex);
    // g_bound is set even when binding failed, so a failed load is not retried until UnbindPcsc.
    if (!g_bound)
        Bind();
    g_bound = true;
    return g_library != nullptr;
}

void UnbindPcsc()
{
    std::lock_guard<std::mutex> lock(g_bindMutex);
    FreeModule(g_library);
    g_library = nullptr;
    // A fresh table points back at the linked-in functions.
    g_pcsc = PcscFunctions();
    g_bound = false;
}

CCardConnection::CCardConnection(const wxString& readerName, bool shared) : m_shared(shared)
{
    BindPcsc();
    // On failure the result is recorded and m_connected stays false, so Close and the destructor
    // release nothing.
    LONG rv = g_pcsc.establishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context);
    if (rv != SCARD_S_SUCCESS) {
        m_lastResult = rv;
        return;
    }
    // Either T0 or T1 is accepted; the one chosen lands in m_protocol.
    rv = g_pcsc.connect(m_context, readerName.utf8_str(), shared ? SCARD_SHARE_SHARED : SCARD_SHARE_EXCLUSIVE,
                        SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &m_card, &m_protocol);
    if (rv != SCARD_S_SUCCESS) {
        // The context is released here because Close skips an unconnected object.
        g_pcsc.releaseContext(m_context);
        m_lastResult = rv;
        return;
    }
    m_connected = true;
}

CCardConnection::~CCardConnection()
{
    Close();
}

bool CCardConnection::GetAtr(CByteBuffer& atr)
{
    if (!m_connected)
        return false;
    char readerName[READER_NAME_BUFFER];
    // Both lengths are in-out: buffer sizes go in, reported lengths come back.
    DWORD readerLength = sizeof readerName;
    DWORD state = 0;
    DWORD protocol = 0;
    unsigned char bytes[ATR_BUFFER];
    DWORD atrLength = sizeof bytes;
    const LONG rv = g_pcsc.status(m_card, readerName, &readerLength, &state, &protocol, bytes, &atrLength);
    if (rv != SCARD_S_SUCCESS) {
        m_lastResult = rv;
        return false;
    }
    // The reported length is clamped to the buffer, so the copy never reads past it.
    atr = CByteBuffer(bytes, atrLength < sizeof bytes ? atrLength : sizeof bytes);
    return true;
}

void CCardConnection::Close()
{
    if (!m_connected)
        return;
    // The card handle is disconnected before its context is released.
    g_pcsc.disconnect(m_card, SCARD_LEAVE_CARD);
    g_pcsc.releaseContext(m_context);
    m_connected = false;
}
