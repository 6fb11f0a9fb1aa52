// libjovrenta.so: the stand-in for the product's Java Card management library. Its one
// export hands out the entry table for the version that kestrova-sim configured.
#include "sim/javacard/JavaCardSimEntries.h"

extern "C" __attribute__((visibility("default"))) const JcTableSlot* JC_GetFunctionList()
{
    return simjc::FunctionTable();
}
