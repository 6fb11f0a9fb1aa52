/*
 * Fills a CPinInfo record from a token's PIN object through the Cryptoki function list.
 * ReadFromToken opens a session on the slot, finds the first PIN object of the wanted kind and
 * hands it to ReadFromObject; FindPinObjects instead maps all PIN objects of an open session by
 * kind, for callers that read several. ReadFromObject reads the main attribute table
 * all-or-nothing, then the optional lengths, timeout and last-change date, derives the days left
 * from a configured period, and loads the token policy when the PIN type calls for one. Copying a
 * record deep-copies its owned policy.
 */
#include "core/PinInfo.h"

#include <cstring>
#include <string>

#include "core/CryptokiLibrary.h"
#include "core/Settings.h"
#include "core/TokenObjectReading.h"
#include "core/TokenSession.h"
#include "core/VendorDefs.h"

namespace {

// 24 × 60 × 60 × 1000; integer division by it truncates, so 36 elapsed hours count as 1 day.
constexpr long long MILLISECONDS_PER_DAY = 86400000LL;

// Fills every field with ASCII '0', giving "0000-00-00", which ParseDate rejects because of month
// 00, so an unread date never passes for a real one.
void SetNoDate(CK_DATE& date)
{
    std::memset(date.year, '0', sizeof date.year);
    std::memset(date.month, '0', sizeof date.month);
    std::memset(date.day, '0', sizeof date.day);
}

// Goes through the signed type so an attribute with all bits set comes out as -1, the timeout's
// "switched off" value.
int AsInt(CK_ULONG value)
{
    return static_cast<int>(static_cast<CK_LONG>(value));
}

// Where each attribute of the PIN object goes in the record: a flag or a number.
struct PinField {
    CK_ATTRIBUTE_TYPE type;
    // In each table entry exactly one of flag and number is non-null; ReadFields stores through
    // flag when it is set, else through number.
    bool CPinInfo::*flag;
    int CPinInfo::*number;
};

// Read in one call: when any of them is missing the PIN object is of no use.
const std::vector<PinField> kMainFields = {
    {CKA_KV_PIN_ENROLLED, &CPinInfo::enrolled, nullptr},
    {CKA_KV_PIN_SECOND_FLAG, &CPinInfo::secondFlag, nullptr},
    {CKA_KV_PIN_COUNT_LOW, &CPinInfo::countLow, nullptr},
    {CKA_KV_PIN_FINAL_TRY, &CPinInfo::finalTry, nullptr},
    {CKA_KV_PIN_LOCKED, &CPinInfo::locked, nullptr},
    {CKA_KV_PIN_TO_BE_CHANGED, &CPinInfo::transport, nullptr},
    {CKA_KV_PIN_ON_PIN_PAD, &CPinInfo::pinPad, nullptr},
    {CKA_KV_PIN_INITIALIZED, &CPinInfo::initialised, nullptr},
    {CKA_KV_PIN_TYPE, nullptr, &CPinInfo::pinType},
    {CKA_KV_PIN_MAX_TRIES, nullptr, &CPinInfo::maxTries},
    {CKA_KV_PIN_TRIES_LEFT, nullptr, &CPinInfo::triesLeft},
};

// Optional: a module without them leaves the limits at 0.
const std::vector<PinField> kLengthFields = {
    {CKA_KV_PIN_MIN_LEN, nullptr, &CPinInfo::minLength},
    {CKA_KV_PIN_MAX_LEN, nullptr, &CPinInfo::maxLength},
};

// Reads every field of the table in one call; nothing is stored unless all of them were read.
bool ReadFields(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                const std::vector<PinField>& fields, CPinInfo& info)
{
    // The types keep table order, and values[i] is taken as the answer for fields[i].
    std::vector<CK_ATTRIBUTE_TYPE> types;
    for (const PinField& field : fields)
        types.push_back(field.type);
    std::vector<CK_ULONG> values;
    if (!ReadNumberAttributes(functions, session, object, types, values))
        return false;
    for (size_t i = 0; i < fields.size(); ++i) {
        // Any nonzero value counts as true.
        if (fields[i].flag)
            info.*fields[i].flag = values[i] != 0;
        else
            info.*fields[i].number = AsInt(values[i]);
    }
    return true;
}

}  // namespace

CPinInfo::CPinInfo()
{
    // CK_DATE has no initialiser of its own, so the record starts with the "no date" pattern.
    SetNoDate(lastChange);
}

CPinInfo::CPinInfo(const CPinInfo& other)
{
    *this = other;
}

CPinInfo& CPinInfo::operator=(const CPinInfo& other)
{
    if (this == &other)
        return *this;
    enrolled = other.enrolled;
    secondFlag = other.secondFlag;
    countLow = other.countLow;
    finalTry = other.finalTry;
    locked = other.locked;
    transport = other.transport;
    timeoutKnown = other.timeoutKnown;
    pinPad = other.pinPad;
    initialised = other.initialised;
    policyPresent = other.policyPresent;
    pinType = other.pinType;
    maxTries = other.maxTries;
    triesLeft = other.triesLeft;
    minLength = other.minLength;
    maxLength = other.maxLength;
    timeout = other.timeout;
    // unique_ptr cannot be copied, so the policy is cloned: the two records never share one, and a
    // null policy stays null.
    policy = other.policy ? std::make_unique<CPinPolicy>(*other.policy) : nullptr;
    lastChange = other.lastChange;
    periodSet = other.periodSet;
    daysLeft = other.daysLeft;
    return *this;
}

CPinInfo::~CPinInfo() = default;

bool CPinInfo::HasPolicy() const
{
    // policyPresent alone is not enough; the policy must exist and have a nonzero inForce.
    return policyPresent && policy && policy->inForce != 0;
}

bool CPinInfo::ParseDate(const CK_DATE& date, wxDateTime& day)
{
    const auto field = [](const CK_CHAR* bytes, size_t size) {
        return std::string(reinterpret_cast<const char*>(bytes), size);
    };
    // Builds "YYYY-MM-DD" from the date's ASCII digits; ParseISODate refuses impossible days, and
    // IsValid catches a parse that leaves the date unset.
    const wxString text = field(date.year, sizeof date.year) + "-" + field(date.month, sizeof date.month) + "-" +
                          field(date.day, sizeof date.day);
    return day.ParseISODate(text) && day.IsValid();
}

bool CPinInfo::ComputeDaysLeft(const CK_DATE& date, uint32_t period, const wxDateTime& now, int& daysLeft)
{
    wxDateTime changed;
    if (!ParseDate(date, changed))
        return false;
    // With a period of 90 and 100 elapsed days, daysLeft becomes -10: an expired period gives a
    // negative count.
    long long elapsedDays = (now - changed).GetMilliseconds().GetValue() / MILLISECONDS_PER_DAY;
    if (elapsedDays < 0)
        elapsedDays = 0;
    daysLeft = static_cast<int>(static_cast<long long>(period) - elapsedDays);
    return true;
}

bool CPinInfo::ReadFromToken(CK_SLOT_ID slot, CK_ULONG kind)
{
    CK_FUNCTION_LIST_PTR functions = GetCryptokiLibrary()->GetFunctionList();
    // The session only lives for this call; the object handle found below is used before it
    // closes.
    CTokenSession session(functions, slot);
    if (!session.IsOpen())
        return false;
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    // Short-circuit: ReadFromObject runs only when an object of this class and kind was found.
    return FindFirstObject(functions, session.GetHandle(),
                           {CTokenAttribute(CKA_CLASS, CKO_KV_PIN), CTokenAttribute(CKA_KV_PIN_KIND, kind)}, object) &&
           ReadFromObject(functions, session.GetHandle(), object);
}

std::map<CK_ULONG, CK_OBJECT_HANDLE> CPinInfo::FindPinObjects(CK_FUNCTION_LIST_PTR functions,
                                                              CK_SESSION_HANDLE session)
{
    std::vector<CK_OBJECT_HANDLE> objects;
    std::map<CK_ULONG, CK_OBJECT_HANDLE> byKind;
    // A failed search gives an empty map, the same as a token without PIN objects.
    if (FindAllObjects(functions, session, {CTokenAttribute(CKA_CLASS, CKO_KV_PIN)}, objects) != CKR_OK)
        return byKind;
    for (CK_OBJECT_HANDLE object : objects) {
        CK_ULONG kind = 0;
        // Objects whose kind cannot be read are skipped, and emplace never overwrites an existing
        // key, so the first object of a kind is kept.
        if (ReadNumberAttribute(functions, session, object, CKA_KV_PIN_KIND, kind))
            byKind.emplace(kind, object);
    }
    return byKind;
}

bool CPinInfo::ReadFromObject(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object)
{
    // Nothing is stored when a main attribute is missing, so a failed read leaves the record as it
    // was.
    if (!ReadFields(functions, session, object, kMainFields, *this))
        return false;
    // The result is ignored: missing limits stay 0.
    ReadFields(functions, session, object, kLengthFields, *this);
    CK_ULONG seconds = 0;
    if (ReadNumberAttribute(functions, session, object, CKA_KV_PIN_TIMEOUT, seconds)) {
        timeout = AsInt(seconds);
        timeoutKnown = true;
    }
    CByteBuffer date;
    // Only a value of exactly eight bytes, the size of a CK_DATE, is taken as the change date.
    if (ReadBytesAttribute(functions, session, object, CKA_KV_PIN_LAST_CHANGE, date) &&
        date.GetSize() == sizeof(CK_DATE)) {
        date.CopyTo(&lastChange, sizeof lastChange, '0');
        // A setting of 0, also the default, means no validity period; daysLeft then stays 0, as it
        // does when ComputeDaysLeft rejects the date.
        const uint32_t period = GetSettings().ReadSettingDword(L"kestrova.pinvaliditydayperiod", 0);
        periodSet = period != 0;
        if (periodSet)
            ComputeDaysLeft(lastChange, period, wxDateTime::Now(), daysLeft);
    }

    // Other PIN types never load a policy, so policy stays null and policyPresent false.
    if (pinType == static_cast<int>(KV_PIN_TYPE_POLICY)) {
        policy = CPinPolicy::ReadFromToken(session, object);
        policyPresent = policy != nullptr;
    }
    return true;
}
