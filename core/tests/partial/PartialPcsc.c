/* A PC/SC library that lacks SCardDisconnect: the binding must refuse it as a whole. */
#include <PCSC/winscard.h>

/* Each entry only has to be found by name, and none is meant to work: each returns
   SCARD_F_INTERNAL_ERROR and leaves its outputs unwritten. */
LONG SCardEstablishContext(DWORD scope, LPCVOID reserved1, LPCVOID reserved2, LPSCARDCONTEXT context)
{
    (void)scope;
    (void)reserved1;
    (void)reserved2;
    (void)context;
    return SCARD_F_INTERNAL_ERROR;
}

LONG SCardConnect(SCARDCONTEXT context, LPCSTR reader, DWORD shareMode, DWORD protocols, LPSCARDHANDLE card,
                  LPDWORD activeProtocol)
{
    (void)context;
    (void)reader;
    (void)shareMode;
    (void)protocols;
    (void)card;
    (void)activeProtocol;
    return SCARD_F_INTERNAL_ERROR;
}

/* The void casts only keep the compiler from warning about unused parameters. */
LONG SCardStatus(SCARDHANDLE card, LPSTR readerNames, LPDWORD readerLength, LPDWORD state, LPDWORD protocol,
                 LPBYTE atr, LPDWORD atrLength)
{
    (void)card;
    (void)readerNames;
    (void)readerLength;
    (void)state;
    (void)protocol;
    (void)atr;
    (void)atrLength;
    return SCARD_F_INTERNAL_ERROR;
}

/* The last entry present; a lookup of any further PC/SC entry in this library finds nothing. */
LONG SCardReleaseContext(SCARDCONTEXT context)
{
    (void)context;
    return SCARD_F_INTERNAL_ERROR;
}
