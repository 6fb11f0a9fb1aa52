/*
 * Loads a Java Card helper library once per process and calls three of its entries by reader name:
 * identify card, terminate applet and query card info. The library returns a table whose slot 0
 * header carries a version and an entry count. Entry checks both before any slot is cast to its
 * function type. One mutex keeps every call into the library to one at a time. The free functions
 * turn a PKCS #11 slot into a reader name, taken from the token state when it has one and
 * otherwise from the slot description.
 */
#include "core/JavaCardLibrary.h"

#include "core/TokenState.h"
#include "core/TokenText.h"

const char* const JavaCardPropertyNames[22] = {
    "Diversification", "C6load",      "C6inst",      "C7load",      "C7inst",      "C8load",
    "C8inst",          "Key set version", "Garbage collector", "Block size", "Chip manufacturer",
    "Chip type",       "AppletType",  "AppletType1", "AppletType2", "AppletType3", "AppletType4",
    "AppletType5",     "AppletType6", "AppletType7", "AppletType8", "AppletType9"};

namespace {

constexpr uint32_t kRecycleCounterItem = 1;

bool SlotReaderName(CK_SLOT_ID slot, std::string& readerName)
{
    wxString name;
    // Without a slot description there is no reader name, and callers answer JC_CANNOT_SERVE.
    if (!ReadSlotDescription(slot, name))
        return false;
    readerName = name.utf8_string();
    return true;
}

}  // namespace

namespace {

std::mutex g_instanceMutex;
// Never unloaded by the program's end: a card call that the shut-down stopped waiting for may
// still be inside the library when the process ends.
CJavaCardLibrary* g_instance = nullptr;

}  // namespace

CJavaCardLibrary& CJavaCardLibrary::Instance()
{
    const std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Created under the lock, so racing callers share one instance; a slow load holds up every
    // other caller.
    if (!g_instance)
        g_instance = new CJavaCardLibrary();
    return *g_instance;
}

void ReleaseJavaCardLibrary()
{
    const std::lock_guard<std::mutex> lock(g_instanceMutex);
    // The next Instance call loads the library again.
    delete g_instance;
    g_instance = nullptr;
}

CJavaCardLibrary& GetJavaCardLibrary()
{
    return CJavaCardLibrary::Instance();
}

CJavaCardLibrary::CJavaCardLibrary(const char* fileName)
{
    // On a failed load the table is not set, and Entry then refuses every slot.
    if (m_module.Load(fileName) != OS_OK)
        return;
    const auto getFunctionList = m_module.Entry<JcGetFunctionListEntry>("JC_GetFunctionList");
    const JcTableSlot* table = getFunctionList ? getFunctionList() : nullptr;
    // A header version of 0 marks the table as unusable, so the library is freed again.
    if (!table || table[0].header.version == 0) {
        m_module.Free();
        return;
    }
    m_table = table;
}

void* CJavaCardLibrary::Entry(uint32_t slot, uint32_t minimumVersion) const
{
    if (!m_table || m_table[0].header.version < minimumVersion)
        return nullptr;
    // A library that states its table's length is never asked for a slot past its end.
    const uint32_t entryCount = m_table[0].header.entryCount;
    // Entries start at index 1, after the header. With entryCount 5, slot 5 is served and slot 6
    // is refused; a count of 0 sets no bound.
    if (entryCount != 0 && slot > entryCount)
        return nullptr;
    return m_table[slot].entry;
}

uint32_t CJavaCardLibrary::IdentifyCard(const std::string& readerName, CByteBuffer& identification) const
{
    const auto identify = reinterpret_cast<JcIdentifyCardEntry>(Entry(JC_SLOT_IDENTIFY_CARD, 1));
    if (!identify)
        return JC_CANNOT_SERVE;
    unsigned char bytes[JC_IDENTIFICATION_CAPACITY] = {};
    // The length goes in as the buffer's capacity and comes back as the number of bytes the
    // library wrote.
    uint32_t length = sizeof bytes;
    const std::lock_guard<std::mutex> one(m_oneCallAtATime);
    const uint32_t rv = identify(readerName.c_str(), bytes, &length);
    // The copy is clamped to the buffer's size. The caller's buffer is replaced only when the call
    // returns 0.
    if (rv == 0)
        identification = CByteBuffer(bytes, length < sizeof bytes ? length : sizeof bytes);
    return rv;
}

uint32_t CJavaCardLibrary::TerminateApplet(const std::string& readerName) const
{
    const auto terminate =
        reinterpret_cast<JcTerminateAppletEntry>(Entry(JC_SLOT_TERMINATE_APPLET, JC_VERSION_TERMINATE_APPLET));
    if (!terminate)
        return JC_CANNOT_SERVE;
    const std::lock_guard<std::mutex> one(m_oneCallAtATime);
    return terminate(readerName.c_str());
}

uint32_t CJavaCardLibrary::QueryCardInfo(const std::string& readerName, uint32_t item, void* data,
                                         uint32_t* size) const
{
    // Unknown items are refused before the library is touched.
    if (item > JC_ITEM_CARD_FEATURES)
        return JC_CANNOT_SERVE;
    const auto query =
        reinterpret_cast<JcQueryCardInfoEntry>(Entry(JC_SLOT_QUERY_CARD_INFO, JC_VERSION_QUERY_CARD_INFO));
    if (!query)
        return JC_CANNOT_SERVE;
    const std::lock_guard<std::mutex> one(m_oneCallAtATime);
    return query(readerName.c_str(), item, data, size);
}

uint32_t JcTerminateApplet(CK_SLOT_ID slot)
{
    std::string readerName;
    if (!SlotReaderName(slot, readerName))
        return JC_CANNOT_SERVE;
    return GetJavaCardLibrary().TerminateApplet(readerName);
}

uint32_t JcQueryCardInfo(const CTokenState* state, CK_SLOT_ID slot, uint32_t item, void* data, uint32_t* size)
{
    std::string readerName;
    // The token state's reader name saves reading the slot description.
    if (state && !state->readerName.empty())
        readerName = state->readerName.utf8_string();
    else if (!SlotReaderName(slot, readerName))
        return JC_CANNOT_SERVE;
    return GetJavaCardLibrary().QueryCardInfo(readerName, item, data, size);
}

std::optional<std::pair<unsigned, unsigned>> QueryRecycleCounter(const CTokenState& record, CK_SLOT_ID slot)
{
    unsigned char counter[2] = {};
    uint32_t size = sizeof(counter);
    // Success needs a return of 0 and both bytes; the two bytes come back as the two values of the
    // pair.
    if (JcQueryCardInfo(&record, slot, kRecycleCounterItem, counter, &size) != 0 || size < sizeof(counter))
        return std::nullopt;
    return std::make_pair(unsigned(counter[0]), unsigned(counter[1]));
}
