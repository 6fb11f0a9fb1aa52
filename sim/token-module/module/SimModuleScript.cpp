// What tests and the demo script: failing calls, PIN-pad entries and fingerprint captures.
#include <algorithm>

#include "core/VendorDefs.h"
#include "sim/token-module/module/SimModule.h"

namespace sim {

namespace {

bool IsFingerEntry(const SimPin& pin)
{
    return pin.kind >= KV_PIN_KIND_FINGER_FIRST && pin.kind <= KV_PIN_KIND_FINGER_LAST;
}

// A scripted capture as a finger code (17 to 26); 0 for a finger that matches nothing.
CK_ULONG FingerCode(const SimEntry& capture)
{
    const CK_ULONG code = std::strtoul(capture.value.c_str(), nullptr, 10);
    return code >= 17 && code <= 26 ? code : 0;
}

}  // namespace

// Only a call with a fault scripted for it changes the script: every other one reads what the
// store holds already parsed.
CK_RV CSimModule::TakeFault(const std::string& serial, const char* function)
{
    std::shared_ptr<const SimScript> scripted;
    if (m_store->SharedScript(scripted) != StoreStatus::Ok)
        return CKR_DEVICE_ERROR;
    if (!scripted->HasFault(serial, function))
        return CKR_OK;
    CK_RV rv = CKR_OK;
    if (m_store->ChangeScript([&](SimScript& script) { rv = script.TakeFault(serial, function); }) != StoreStatus::Ok)
        return CKR_DEVICE_ERROR;
    return rv;
}

CK_RV CSimModule::SessionFault(const char* function, CK_SESSION_HANDLE handle)
{
    return Run([&] {
        const auto session = m_sessions.find(handle);
        if (session == m_sessions.end())
            return CKR_OK;
        return TakeFault(session->second.serial, function);
    });
}

CK_RV CSimModule::SlotFault(const char* function, CK_SLOT_ID slot)
{
    return RunOnStore([&] {
        SimReader reader;
        if (FindReader(slot, reader) != CKR_OK || reader.token.empty())
            return CKR_OK;
        return TakeFault(reader.token, function);
    });
}

CK_RV CSimModule::PresentedPin(const SimReader& reader, CK_UTF8CHAR_PTR pin, CK_ULONG length, SecretBytes& presented)
{
    if (pin) {
        presented = SecretBytes(reinterpret_cast<const char*>(pin), length);
        return CKR_OK;
    }
    // A call without a PIN means the reader's PIN pad is to collect it; what the user
    // "types" there is scripted, and nothing scripted is a user who cancels.
    if (!reader.pinPad)
        return CKR_ARGUMENTS_BAD;
    SimEntry entry;
    if (m_store->ChangeScript([&](SimScript& script) { entry = SimScript::TakeEntry(script.pinPads, reader.name); }) !=
        StoreStatus::Ok)
        return CKR_DEVICE_ERROR;
    if (entry.cancel)
        return CKR_FUNCTION_CANCELED;
    presented = SecretBytes(std::move(entry.value));
    return CKR_OK;
}

bool CSimModule::IsBiometric(const Session& session)
{
    std::shared_ptr<const SimToken> token;
    return LoadSessionToken(session, token) == CKR_OK &&
           std::any_of(token->pins.begin(), token->pins.end(), IsFingerEntry);
}

CK_RV CSimModule::VerifyFinger(const Session& session)
{
    SimEntry capture;
    if (m_store->ChangeScript([&](SimScript& script) { capture = SimScript::TakeEntry(script.sensors, session.serial); }) !=
        StoreStatus::Ok)
        return CKR_DEVICE_ERROR;
    if (capture.cancel)
        return CKR_FUNCTION_CANCELED;
    const CK_ULONG finger = FingerCode(capture);
    return ChangeToken(session.serial, session.tokenUid, [&](SimToken& token) {
        for (auto& pin : token.pins) {
            if (IsFingerEntry(pin) && pin.initialised && pin.type == finger && finger != 0) {
                pin.triesLeft = pin.maxTries;
                return CKR_OK;
            }
        }
        return CKR_PIN_INCORRECT;
    });
}

// Every capture queued for the token is one finger to enrol; the entries are filled in
// their order and the earlier enrolment is gone. A capture that matches no finger is a
// failed enrolment.
CK_RV CSimModule::EnrolFingers(const Session& session)
{
    std::vector<SimEntry> captures;
    if (m_store->ChangeScript([&](SimScript& script) {
            for (SimEntry capture = SimScript::TakeEntry(script.sensors, session.serial); !capture.cancel;
                 capture = SimScript::TakeEntry(script.sensors, session.serial))
                captures.push_back(capture);
        }) != StoreStatus::Ok)
        return CKR_DEVICE_ERROR;
    if (captures.empty())
        return CKR_FUNCTION_CANCELED;
    if (std::any_of(captures.begin(), captures.end(), [](const SimEntry& capture) { return FingerCode(capture) == 0; }))
        return CKR_FUNCTION_FAILED;
    return ChangeToken(session.serial, session.tokenUid, [&](SimToken& token) {
        size_t next = 0;
        for (auto& pin : token.pins) {
            if (!IsFingerEntry(pin))
                continue;
            const bool used = next < captures.size();
            pin.initialised = used;
            pin.enrolled = used;
            pin.toBeChanged = false;
            pin.triesLeft = pin.maxTries;
            if (used)
                pin.type = FingerCode(captures[next++]);
        }
        return CKR_OK;
    });
}

}  // namespace sim
