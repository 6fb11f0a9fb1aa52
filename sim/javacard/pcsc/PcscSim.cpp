// libpcscsim.so: a PC/SC stand-in for machines without card readers. It knows the readers that
// "kestrova-sim javacard reader R --atr HEX" gave an answer-to-reset, and reports a card in
// such a reader while the simulated store has a token in it. Only the calls that read a card's
// answer-to-reset are offered.
#include <PCSC/winscard.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/javacard/JavaCardSimState.h"
#include "sim/javacard/SimTokenAccess.h"

namespace {

// Guards g_cards and g_nextCard; handles count up from 1, and a released handle is not handed out
// again.
std::mutex g_lock;
std::map<SCARDHANDLE, std::string> g_cards;
SCARDHANDLE g_nextCard = 1;

std::vector<uint8_t> AtrOf(const std::string& reader)
{
    simjc::CJavaCardSimState state;
    std::string error;
    if (!simjc::CJavaCardSimState::LoadCurrent(state, error))
        return {};
    return state.AnswersFor(reader).atr;
}

}  // namespace

extern "C" {

// The context is a fixed 1 that none of these calls checks.
__attribute__((visibility("default"))) LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context)
{
    if (!context)
        return SCARD_E_INVALID_PARAMETER;
    *context = 1;
    return SCARD_S_SUCCESS;
}

__attribute__((visibility("default"))) LONG SCardReleaseContext(SCARDCONTEXT)
{
    return SCARD_S_SUCCESS;
}

__attribute__((visibility("default"))) LONG SCardConnect(SCARDCONTEXT, LPCSTR reader, DWORD, DWORD,
                                                         LPSCARDHANDLE card, LPDWORD protocol)
{
    if (!reader || !card || !protocol)
        return SCARD_E_INVALID_PARAMETER;
    // The reader is checked before the token, so a reader without an answer-to-reset reports
    // SCARD_E_UNKNOWN_READER even while it holds a token.
    if (AtrOf(reader).empty())
        return SCARD_E_UNKNOWN_READER;
    simjc::SimToken token;
    if (!simjc::FindToken(reader, token))
        return SCARD_E_NO_SMARTCARD;
    std::lock_guard<std::mutex> hold(g_lock);
    *card = g_nextCard++;
    g_cards[*card] = reader;
    *protocol = SCARD_PROTOCOL_T1;
    return SCARD_S_SUCCESS;
}

__attribute__((visibility("default"))) LONG SCardDisconnect(SCARDHANDLE card, DWORD)
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_cards.erase(card) ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

__attribute__((visibility("default"))) LONG SCardStatus(SCARDHANDLE card, LPSTR readerNames, LPDWORD readerLength,
                                                        LPDWORD state, LPDWORD protocol, LPBYTE atr,
                                                        LPDWORD atrLength)
{
    std::string reader;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        const auto found = g_cards.find(card);
        if (found == g_cards.end())
            return SCARD_E_INVALID_HANDLE;
        reader = found->second;
    }
    simjc::SimToken token;
    const std::vector<uint8_t> bytes = AtrOf(reader);
    // Settings and store are read again on each call, so a card removed after connecting shows
    // here as a removed card while its handle stays valid until disconnect.
    if (bytes.empty() || !simjc::FindToken(reader, token))
        return SCARD_W_REMOVED_CARD;
    // A null atr asks for the size only. A 12-byte answer-to-reset against an 8-byte buffer fails
    // before anything is written.
    if (!atrLength || (atr && *atrLength < bytes.size()))
        return SCARD_E_INSUFFICIENT_BUFFER;
    if (atr)
        std::memcpy(atr, bytes.data(), bytes.size());
    *atrLength = static_cast<DWORD>(bytes.size());
    if (readerLength) {
        // A multi-string: the name, its NUL and one more NUL, so "Reader A" needs 10. A buffer too
        // small is left unwritten, yet the call still succeeds.
        const DWORD needed = static_cast<DWORD>(reader.size() + 2);
        if (readerNames && *readerLength >= needed) {
            std::memcpy(readerNames, reader.c_str(), reader.size() + 1);
            readerNames[reader.size() + 1] = '\0';
        }
        *readerLength = needed;
    }
    if (state)
        *state = SCARD_SPECIFIC;
    if (protocol)
        *protocol = SCARD_PROTOCOL_T1;
    return SCARD_S_SUCCESS;
}

}  // extern "C"
