#pragma once

#include <map>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

// What a test or a demo scripts into the simulated card's world: calls that are to fail,
// the entries that a reader's PIN pad will "type", and the fingers a biometric token will
// "see". Kept beside the store in the file "script"; the file exists only while something
// is scripted, so that calls of an unscripted run cost no more than a look for it.
namespace sim {

// One PKCS #11 function of one token that answers a code instead of running.
struct SimFault {
    std::string serial;
    std::string function;  // "C_Logout", ...
    CK_RV rv = CKR_OK;
    CK_ULONG after = 0;    // calls still carried out normally before the fault strikes
};

// One thing a PIN pad or a fingerprint sensor delivers.
struct SimEntry {
    bool cancel = false;   // the user pressed Cancel, or took the finger away
    std::string value;     // the code typed; for a sensor the finger code, or "mismatch"
};

struct SimScript {
    std::vector<SimFault> faults;
    std::map<std::string, std::vector<SimEntry>> pinPads;  // reader name -> queued entries
    std::map<std::string, std::vector<SimEntry>> sensors;  // token serial -> queued captures

    bool Empty() const { return faults.empty() && pinPads.empty() && sensors.empty(); }
    // Whether a fault is scripted for the function on that token.
    bool HasFault(const std::string& serial, const std::string& function) const;
    // The code the function answers now, CKR_OK when it is to run; counts the call down.
    CK_RV TakeFault(const std::string& serial, const std::string& function);
    // The next entry of a queue; a cancel when the queue is empty.
    static SimEntry TakeEntry(std::map<std::string, std::vector<SimEntry>>& queues, const std::string& key);
};

std::string FormatScript(const SimScript& script);
bool ParseScript(const std::string& text, SimScript& script);

}  // namespace sim
