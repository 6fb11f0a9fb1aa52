/*
 * Builds the nine built-in token profiles once, on the first call, as a function-local static
 * vector, and hands every caller a reference to that same vector for the rest of the process. Each
 * entry ties a comma-separated list of model codes to a fixed set of sizes and limits. The entries
 * are aggregate-initialised, so a value's place within the braces alone decides which field of
 * CTokenProfile it fills.
 */
#include "core/MemoryProfileTable.h"

// Adding, removing or reordering a field of CTokenProfile can shift every value after it into a
// different field, so each row must be changed along with the declaration.
const std::vector<CTokenProfile>& MemoryProfileTable()
{
    // Fields in declaration order: model codes, name, the file system and PKCS #15 sizes,
    // keys and PINs, PUK and PIN limits, transport PIN, PIN policy, fingerprint settings,
    // applet type, numeric PIN, signature PIN limits.
    static const std::vector<CTokenProfile> table = {
        {L"SPK23STD,SPK23RAW,SPK23", L"Default profile",
         20480, 20, 48, 88, 324, 1250, 500, 2900, 600, 255, 9290, 1024, 6, 2, 4, 15, 3, 4, 15, 3,
         "", "", 0, 0, 0, 0, 0, 0, 0, 0},
        {L"SPK23BIO", L"Default profile",
         18283, 20, 48, 88, 324, 1250, 500, 2450, 600, 255, 6370, 852, 6, 1, 4, 15, 3, 0, 15, 3,
         "", "", 1, 1961, 5, 129, 0, 0, 0, 0},
        {L"SPK24STD", L"Default profile",
         25600, 23, 48, 88, 324, 2298, 900, 4140, 600, 255, 10950, 2372, 6, 2, 4, 15, 3, 4, 15, 3,
         "", "", 0, 0, 0, 0, 0, 0, 0, 0},
        {L"SPK24FIPS,SPK24", L"Default profile",
         23552, 23, 48, 88, 324, 2298, 900, 3860, 600, 255, 10206, 1348, 6, 2, 4, 15, 3, 4, 15, 3,
         "", "", 0, 0, 0, 0, 0, 0, 0, 0},
        {L"SPK24BIO", L"Default profile",
         23552, 23, 48, 88, 324, 2298, 900, 3840, 600, 255, 7873, 1500, 6, 1, 4, 15, 3, 0, 15, 3,
         "", "", 1, 2201, 8, 130, 0, 0, 0, 0},
        {L"SPK25DI", L"Default profile",
         12850, 23, 48, 88, 162, 840, 384, 1872, 128, 148, 6000, 200, 4, 2, 4, 15, 3, 4, 15, 3,
         "", "", 0, 0, 0, 0, 0, 0, 0, 0},
        {L"JCSMALL,JC32,JC12,JC13,JC51", L"Default profile",
         16384, 0, 48, 88, 120, 512, 512, 1024, 128, 131, 3328, 1, 1, 2, 4, 15, 3, 4, 15, 3,
         "", "", 0, 0, 0, 0, 0, 0, 0, 0},
        {L"JCMEDIUM,JAVACARD,JC40,JC30,JC33,JC31,JC10,JC11,JC60,JC00,JC50,JC20", L"Default profile",
         32768, 0, 48, 88, 120, 675, 750, 1350, 256, 131, 4608, 512, 3, 2, 4, 15, 3, 4, 15, 3,
         "", "", 0, 0, 0, 0, 0, 0, 0, 0},
        {L"JCBIO,JC40BIO,JC10BIO", L"Default profile",
         32768, 0, 48, 88, 120, 675, 750, 1350, 256, 255, 4608, 512, 3, 1, 4, 15, 3, 0, 15, 3,
         "", "", 1, 5120, 0, 0, 1, 0, 0, 0},
    };
    // The static is built under the language's thread-safe initialisation of local statics, so two
    // threads that ask at once both get the one table; no copy is made.
    return table;
}
