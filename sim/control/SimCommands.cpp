/*
 * Implements the kestrova-sim command-line tool, which edits the simulated readers, tokens and
 * scripted faults kept in a store folder. RunSimCommand finds the command in the Commands table,
 * parses its options into a Context and checks the positional count before calling the handler.
 * Each handler validates its arguments first and returns EXIT_USAGE through Usage on bad input. It
 * then edits the store inside CSimStore::Change or ChangeScript callbacks, which set a Problem and
 * return early to skip the edit, and it finishes through Report, which turns that Problem or the
 * store status into a message and an exit code. Helpdesk copies of off-line keys live beside the
 * store and are saved or forgotten in step with token creation and deletion.
 */
#include "sim/control/SimCommands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <strings.h>

#include "core/VendorDefs.h"
#include "sim/control/CommandBatch.h"
#include "sim/control/CommandLine.h"
#include "sim/control/HelpdeskKeys.h"
#include "sim/control/ObjectImport.h"
#include "sim/javacard/JavaCardSimCommand.h"
#include "sim/token-module/ObjectRules.h"
#include "sim/token-module/OfflineCredential.h"
#include "sim/token-module/PinRules.h"
#include "sim/token-module/RecordFormat.h"
#include "sim/token-module/RegistryProfiles.h"
#include "sim/token-module/SecretHelpers.h"
#include "sim/token-module/SimStore.h"
#include "sim/token-module/StoreTransaction.h"
#include "sim/token-module/TokenFactory.h"

namespace simcontrol {

namespace {

using sim::CStoreTransaction;
using sim::SecretBytes;
using sim::SimPin;
using sim::SimReader;
using sim::SimToken;
using sim::StoreStatus;

// State shared by one command run. args holds the parsed options and positional arguments, input
// supplies secrets given as "-", out and err take results and messages, and store is rooted at
// CSimStore::DefaultFolder().
struct Context {
    CCommandLine args;
    std::istream& input;
    std::ostream& out;
    std::ostream& err;
    sim::CSimStore store;
};

// The most room a memory area can be given: far beyond any card, still a sane bound.
constexpr unsigned long kMaxSpace = 256UL * 1024 * 1024;
// Copies of one object that add-object makes at once.
constexpr unsigned long kMaxObjectCount = 100000;

// What went wrong inside a store change; empty when nothing did.
using Problem = std::string;

// A problem outranks the status: a non-empty problem is printed and fails even when the store
// change itself succeeded. With no problem, Ok gives EXIT_OK, Unreadable gives a damaged-store
// message, and every other status gives a write-failure message. Each failure here returns
// EXIT_FAILED, never EXIT_USAGE.
int Report(Context& context, StoreStatus status, const Problem& problem)
{
    if (!problem.empty()) {
        context.err << "kestrova-sim: " << problem << '\n';
        return EXIT_FAILED;
    }
    switch (status) {
    case StoreStatus::Ok:
        return EXIT_OK;
    case StoreStatus::Unreadable:
        context.err << "kestrova-sim: the store in " << context.store.Folder() << " is damaged: a file is not readable\n";
        return EXIT_FAILED;
    default:
        context.err << "kestrova-sim: cannot write the store in " << context.store.Folder() << '\n';
        return EXIT_FAILED;
    }
}

// Every caller reaches this before any store change, so a bad command line leaves the store as it
// was.
int Usage(Context& context, const std::string& problem)
{
    context.err << "kestrova-sim: " << problem << "\nRun \"kestrova-sim help\" for the commands.\n";
    return EXIT_USAGE;
}

// Only a non-empty run of decimal digits is accepted, so signs, blanks and "0x" are refused.
// strtoul's ERANGE catches values beyond unsigned long, and maximum is inclusive. Example: "255"
// with maximum 255 gives true, "256" gives false, and "-1" fails the digit test.
bool ParseNumber(const std::string& text, unsigned long maximum, unsigned long& number)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    errno = 0;
    number = std::strtoul(text.c_str(), nullptr, 10);
    return errno == 0 && number <= maximum;
}

// Control bytes and DEL are refused. Bytes from 0x80 up pass unchecked, so UTF-8 text is allowed,
// and the space passes only when spaces is true. An empty text passes, so callers check the length
// themselves.
bool IsPrintable(const std::string& text, bool spaces)
{
    return std::all_of(text.begin(), text.end(), [spaces](unsigned char c) {
        return c >= 0x80 || (c > 0x20 && c < 0x7F) || (spaces && c == ' ');
    });
}

// No escaping is done, so a quote inside the text is printed as it is.
std::string Quoted(const std::string& text)
{
    return '"' + text + '"';
}

// A reader named exactly so, or else the reader with that slot number.
SimReader* LookupReader(CStoreTransaction& transaction, const std::string& text)
{
    // The name is tried first, so the text "2" finds a reader named "2" before the reader in slot
    // 2.
    if (SimReader* named = transaction.FindReader(text))
        return named;
    unsigned long slot = 0;
    // Only digit strings are taken as slot numbers; ~0UL adds no bound of its own.
    return ParseNumber(text, ~0UL, slot) ? transaction.FindReader(static_cast<CK_SLOT_ID>(slot)) : nullptr;
}

// The token with that serial; null, with the reason, when there is none or its file is
// damaged.
SimToken* RequireToken(CStoreTransaction& transaction, const std::string& serial, Problem& problem)
{
    StoreStatus status = StoreStatus::Ok;
    SimToken* token = transaction.Token(serial, &status);
    if (!token) {
        // Missing means there is no token file; any other failing status is reported as an
        // unreadable file.
        problem = status == StoreStatus::Missing ? "no token with serial " + Quoted(serial)
                                                 : "token " + serial + " is damaged: its file cannot be read";
    }
    return token;
}

// A secret option; "-" reads it from the input.
bool ReadSecret(Context& context, const std::string& option, SecretBytes& secret)
{
    std::string value = context.args.Value(option);
    // Only an exact "-" reads from the input: one line, with its newline dropped. End of input
    // gives false and leaves secret unchanged.
    if (value == "-" && !std::getline(context.input, value))
        return false;
    secret = SecretBytes(std::move(value));
    return true;
}

// p4CharList takes the value as free text. The other keys are matched case-insensitively, by
// lowercasing the key and looking it up in the table, and each takes a number from 0 to 255 stored
// as a byte. Example: "P2MinLen" with "8" sets p2MinLen to 8. An unknown key or a bad number gives
// false and writes nothing.
bool SetPolicyValue(sim::SimPolicy& policy, const std::string& key, const std::string& value)
{
    if (strcasecmp(key.c_str(), "p4CharList") == 0) {
        policy.p4CharList = value;
        return true;
    }
    // The map holds addresses inside the caller's policy, so it is built anew on each call.
    const std::map<std::string, uint8_t*> bytes = {
        {"version", &policy.version},
        {"enabled", &policy.enabled},
        {"p1threshold", &policy.p1Threshold},
        {"p1casesensitive", &policy.p1CaseSensitive},
        {"p1fullpincheck", &policy.p1FullPinCheck},
        {"p2nbclass", &policy.p2NbClass},
        {"p2popmin", &policy.p2PopMin},
        {"p2minlen", &policy.p2MinLen},
        {"p2classmask", &policy.p2ClassMask},
        {"p3threshold", &policy.p3Threshold},
        {"p3historysize", &policy.p3HistorySize},
        {"p3caseinsensitive", &policy.p3CaseInsensitive},
        {"p3lengthnormalize", &policy.p3LengthNormalize},
        {"p3strictonly", &policy.p3StrictOnly},
        {"p4iswhitelist", &policy.p4IsWhiteList},
    };
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto field = bytes.find(lower);
    unsigned long number = 0;
    if (field == bytes.end() || !ParseNumber(value, 255, number))
        return false;
    // Only version is narrowed further, to 1 through 3, so "version=4" is refused even though it
    // fits a byte.
    if (field->second == &policy.version && (number < 1 || number > 3))
        return false;
    *field->second = static_cast<uint8_t>(number);
    return true;
}

// "key=value,key=value" with the policy's field names.
bool ParsePolicySettings(const std::string& text, sim::SimPolicy& policy, std::string& problem)
{
    std::istringstream settings(text);
    std::string setting;
    // Settings are applied in order and stop at the first bad one; the settings before it stay
    // written. Only the first '=' splits, so "p4CharList=a=b" stores "a=b". An empty text sets
    // nothing and succeeds, while a leading or doubled comma yields an empty setting with no '='
    // and fails.
    while (std::getline(settings, setting, ',')) {
        const size_t equals = setting.find('=');
        if (equals == std::string::npos || !SetPolicyValue(policy, setting.substr(0, equals), setting.substr(equals + 1))) {
            problem = "bad policy setting \"" + setting + "\"";
            return false;
        }
    }
    return true;
}

// Example: {{true, "pin pad"}, {false, "undetermined"}} gives " [pin pad]". With nothing set the
// result is empty, so it can be appended to any line.
std::string Flags(std::initializer_list<std::pair<bool, const char*>> flags)
{
    std::string text;
    for (const auto& [set, name] : flags) {
        if (set)
            text += std::string(" [") + name + "]";
    }
    return text;
}

// ---- Commands ---------------------------------------------------------------------------

int ListCommand(Context& context)
{
    std::vector<SimReader> readers;
    // Readers are read outside any transaction and sorted by slot. Tokens are read afterwards
    // inside a Change whose callback only reads, so the two halves come from separate store reads.
    StoreStatus status = context.store.LoadReaders(readers);
    if (status != StoreStatus::Ok)
        return Report(context, status, {});
    std::sort(readers.begin(), readers.end(), [](const SimReader& a, const SimReader& b) { return a.slot < b.slot; });
    context.out << "Readers:\n";
    if (readers.empty())
        context.out << "  none\n";
    for (const auto& reader : readers) {
        context.out << "  slot " << reader.slot << "  " << Quoted(reader.name) << "  "
                    << (reader.token.empty() ? std::string("empty") : "token " + reader.token)
                    << Flags({{reader.pinPad, "pin pad"}, {reader.undetermined, "undetermined"}}) << '\n';
    }
    Problem problem;
    StoreStatus listed = StoreStatus::Ok;
    // Change is used here for the transaction's token lookups. listed carries a failure to list
    // serials out of the callback, and the callback prints nothing when that happens.
    status = context.store.Change([&](CStoreTransaction& transaction) {
        std::vector<std::string> serials;
        listed = transaction.TokenSerials(serials);
        if (listed != StoreStatus::Ok)
            return;
        context.out << "Tokens:\n";
        if (serials.empty())
            context.out << "  none\n";
        for (const auto& serial : serials) {
            StoreStatus read;
            const SimToken* token = transaction.Token(serial, &read);
            // An unreadable token is still listed by its serial, so one damaged file does not hide
            // the others.
            if (!token) {
                context.out << "  " << serial << "  (unreadable)\n";
                continue;
            }
            const SimReader* holder = transaction.ReaderHolding(serial);
            // An unrecognised token shows "unknown card" whatever its initialised flag says.
            context.out << "  " << serial << "  " << Quoted(token->label) << "  model " << token->model << "  "
                        << (!token->recognised ? "unknown card" : token->initialised ? "initialised" : "blank") << "  "
                        << (holder ? "in slot " + std::to_string(holder->slot) : std::string("not inserted"))
                        << Flags({{token->writeProtected, "write-protected"}}) << '\n';
        }
    });
    // A failing Change outranks a failing listing. problem stays empty, so only the status decides
    // the exit code.
    return Report(context, status == StoreStatus::Ok ? listed : status, problem);
}

int AddReaderCommand(Context& context)
{
    // Positional()[0] exists because RunSimCommand checks the positional count before any handler
    // runs.
    const std::string name = context.args.Positional()[0];
    // Example: a 65-byte name, or a name with a tab, is refused; spaces inside a name are allowed.
    if (name.empty() || name.size() > 64 || !IsPrintable(name, true))
        return Usage(context, "a reader name has 1 to 64 printable bytes");
    Problem problem;
    CK_SLOT_ID slot = 0;
    const StoreStatus status = context.store.Change([&](CStoreTransaction& transaction) {
        // Names must be unique because LookupReader finds readers by name before slot.
        if (transaction.FindReader(name)) {
            problem = "a reader named " + Quoted(name) + " exists already";
            return;
        }
        auto& readers = transaction.Readers();
        // The new slot is one above the highest slot in use, so freed slots below it are not
        // reused. Slots 0 and 3 give 4, and no readers gives 0.
        for (const auto& reader : readers)
            slot = std::max(slot, reader.slot + 1);
        SimReader reader;
        reader.slot = slot;
        reader.name = name;
        reader.pinPad = context.args.Has("pin-pad");
        reader.undetermined = context.args.Has("undetermined");
        readers.push_back(reader);
    });
    const int result = Report(context, status, problem);
    // The slot is printed only once the change was written; a failed write leaves no such reader.
    if (result == EXIT_OK)
        context.out << "Reader " << Quoted(name) << " is slot " << slot << '\n';
    return result;
}

int RemoveReaderCommand(Context& context)
{
    Problem problem;
    const StoreStatus status = context.store.Change([&](CStoreTransaction& transaction) {
        const SimReader* reader = LookupReader(transaction, context.args.Positional()[0]);
        if (!reader) {
            problem = "no reader " + Quoted(context.args.Positional()[0]);
            return;
        }
        auto& readers = transaction.Readers();
        // The index is the reader's offset within Readers(), so this needs LookupReader to return
        // a pointer into that same vector. The token the reader held stays in the store.
        readers.erase(readers.begin() + (reader - readers.data()));
    });
    return Report(context, status, problem);
}

int InsertCommand(Context& context)
{
    const std::string serial = context.args.Positional()[0];
    Problem problem;
    const StoreStatus status = context.store.Change([&](CStoreTransaction& transaction) {
        SimReader* reader = LookupReader(transaction, context.args.Positional()[1]);
        // The token is checked first, so the errors come in this order: a missing token, a missing
        // reader, a token already in another reader, then a reader already holding a token.
        if (!RequireToken(transaction, serial, problem))
            return;
        if (!reader)
            problem = "no reader " + Quoted(context.args.Positional()[1]);
        else if (const SimReader* holder = transaction.ReaderHolding(serial))
            problem = "token " + serial + " is in " + Quoted(holder->name) + " already";
        else if (!reader->token.empty())
            problem = "reader " + Quoted(reader->name) + " holds token " + reader->token;
        if (!problem.empty())
            return;
        reader->token = serial;
        // insertions counts each change of the reader's contents; insert, remove, delete and
        // create --insert each add one.
        ++reader->insertions;
    });
    return Report(context, status, problem);
}

int RemoveCommand(Context& context)
{
    Problem problem;
    const StoreStatus status = context.store.Change([&](CStoreTransaction& transaction) {
        const std::string& which = context.args.Positional()[0];
        // The text is tried as a reader name or slot first and only then as the serial of an
        // inserted token. So "remove 2" prefers the reader in slot 2 over a token with serial 2.
        SimReader* reader = LookupReader(transaction, which);
        if (!reader)
            reader = transaction.ReaderHolding(which);
        if (!reader) {
            problem = "no reader and no inserted token " + Quoted(which);
            return;
        }
        if (reader->token.empty()) {
            problem = "reader " + Quoted(reader->name) + " holds no token";
            return;
        }
        reader->token.clear();
        ++reader->insertions;
    });
    return Report(context, status, problem);
}

int DeleteCommand(Context& context)
{
    const std::string serial = context.args.Positional()[0];
    Problem problem;
    const StoreStatus status = context.store.Change([&](CStoreTransaction& transaction) {
        // A damaged token can still be deleted.
        StoreStatus read = StoreStatus::Ok;
        if (!transaction.Token(serial, &read) && read == StoreStatus::Missing) {
            problem = "no token with serial " + Quoted(serial);
            return;
        }
        // The holding reader is emptied in the same change, so no reader is left naming a deleted
        // serial.
        if (SimReader* reader = transaction.ReaderHolding(serial)) {
            reader->token.clear();
            ++reader->insertions;
        }
        transaction.DeleteToken(serial);
    });
    // The helpdesk key is forgotten only after the deletion was written; after a failed change the
    // token still exists and keeps its key.
    if (status == StoreStatus::Ok && problem.empty())
        CHelpdeskKeys(context.store.Folder()).Forget(serial);
    return Report(context, status, problem);
}

int ClearCommand(Context& context)
{
    std::vector<std::string> serials;
    StoreStatus listed = StoreStatus::Ok;
    StoreStatus status = context.store.Change([&](CStoreTransaction& transaction) {
        // Serials are collected inside the change, so the helpdesk keys forgotten afterwards are
        // exactly those of the deleted tokens.
        listed = transaction.TokenSerials(serials);
        if (listed != StoreStatus::Ok)
            return;
        for (const auto& serial : serials)
            transaction.DeleteToken(serial);
        // Readers are removed as well as their tokens.
        transaction.Readers().clear();
    });
    // A listing failure becomes the result only when the change itself succeeded.
    if (status == StoreStatus::Ok)
        status = listed;
    // Keys of tokens that are still there are still needed.
    if (status == StoreStatus::Ok) {
        const CHelpdeskKeys helpdesk(context.store.Folder());
        for (const auto& serial : serials)
            helpdesk.Forget(serial);
    }
    return Report(context, status, {});
}

// The profile, policy and limits that a new token is built with.
bool ChooseProfile(Context& context, sim::SimProfile& profile, std::string& problem)
{
    const std::string name = context.args.Value("profile");
    // Without --profile the profile keeps its defaults. A name missing from the registry is
    // tolerated only when it is "Default profile", compared case-insensitively.
    if (!name.empty() && !sim::LoadProfile(name, profile) && strcasecmp(name.c_str(), "Default profile") != 0) {
        problem = "no token profile named " + Quoted(name) + " in the registry";
        return false;
    }
    // --policy loads a whole registry policy. --policy-set is applied after it, so its fields
    // override the loaded ones.
    if (context.args.Has("policy")) {
        if (!sim::LoadPolicy(context.args.Value("policy"), profile.policy)) {
            problem = "no PIN policy named " + Quoted(context.args.Value("policy")) + " in the registry";
            return false;
        }
        profile.hasPolicy = true;
    }
    if (context.args.Has("policy-set")) {
        if (!ParsePolicySettings(context.args.Value("policy-set"), profile.policy, problem))
            return false;
        profile.hasPolicy = true;
    }
    // Each option overwrites its profile field after the profile was loaded. All take 0 to 255,
    // and the two tries options also refuse 0, so "--pin-tries 0" is a bad number while "--min-pin
    // 0" is kept.
    const std::pair<const char*, CK_ULONG*> limits[] = {
        {"pin-tries", &profile.maxPinRetries}, {"puk-tries", &profile.maxPukRetries},
        {"min-pin", &profile.minPinLen},       {"max-pin", &profile.maxPinLen},
        {"fingers", &profile.numFingerPrints},
    };
    for (const auto& [option, field] : limits) {
        if (!context.args.Has(option))
            continue;
        unsigned long number = 0;
        if (!ParseNumber(context.args.Value(option), 255, number) ||
            (number == 0 && std::string(option).find("tries") != std::string::npos)) {
            problem = "bad number for --" + std::string(option);
            return false;
        }
        *field = number;
    }
    // When the profile has no signer retries, a signature PIN borrows the user PIN's retries and
    // minimum length. These are read after the options above, so --pin-tries 5 also gives the
    // signature PIN 5 tries.
    if (context.args.Has("signature-pin") && !profile.maxSignerPinRetries) {
        profile.maxSignerPinRetries = profile.maxPinRetries;
        profile.minSignerPinLen = profile.minPinLen;
    }
    return true;
}

// The credential key of --offline-key: 48 hexadecimal digits.
bool ReadOfflineKey(Context& context, SecretBytes& key)
{
    // The hex text is held in SecretBytes as well, since its digits are the key. The length must
    // be exactly 2 * kOfflineKeySize digits before decoding. Callers must check the return value
    // before using key.
    const SecretBytes hex(context.args.Value("offline-key"));
    std::string bytes;
    const bool read = hex.Size() == 2 * sim::kOfflineKeySize && sim::FromHex(hex.Str(), bytes);
    key = SecretBytes(std::move(bytes));
    return read;
}

// The off-line unlock credential that --offline-key asks for; the token key lets a right
// response keep the token's sealed key parts readable under the new PIN.
bool AddRequestedCredential(Context& context, SimToken& token, const SecretBytes& tokenKey, std::string& problem)
{
    if (!context.args.Has("offline-key"))
        return true;
    SecretBytes key;
    // tries defaults to 3 without --offline-tries; an explicit 0 or a value over 255 is refused.
    unsigned long tries = 3;
    if (!ReadOfflineKey(context, key)) {
        problem = "--offline-key takes 48 hexadecimal digits (a three-key 3DES key)";
        return false;
    }
    if (context.args.Has("offline-tries") && (!ParseNumber(context.args.Value("offline-tries"), 255, tries) || !tries)) {
        problem = "bad number for --offline-tries";
        return false;
    }
    // Any result but CKR_OK is reported with the same general message.
    if (sim::AddOfflineCredential(token, key, tries, tokenKey) != CKR_OK) {
        problem = "the off-line unlock credential could not be made";
        return false;
    }
    return true;
}

// The PINs of a new, initialised token.
bool InitialiseNewToken(Context& context, SimToken& token, const std::string& label, std::string& problem)
{
    // The steps run in a fixed order: profile, PUK, PINs, token initialisation, PIN values, then
    // the off-line credential, which needs the token key that InitialiseToken hands back.
    sim::SimProfile profile;
    SecretBytes puk;
    SecretBytes pin;
    SecretBytes signature;
    if (!ChooseProfile(context, profile, problem))
        return false;
    // The PUK is the only required secret. "-" with nothing to read is reported the same as a
    // missing --puk.
    if (!context.args.Has("puk") || !ReadSecret(context, "puk", puk)) {
        problem = "an initialised token needs --puk";
        return false;
    }
    if ((context.args.Has("pin") && !ReadSecret(context, "pin", pin)) ||
        (context.args.Has("signature-pin") && !ReadSecret(context, "signature-pin", signature))) {
        problem = "a PIN given as \"-\" could not be read from the input";
        return false;
    }
    const bool transport = context.args.Has("transport");
    // With --transport, the --pin value goes into the profile as the transport PIN. The loop below
    // then skips the user PIN, so that value is not set a second time.
    if (transport) {
        if (pin.Empty()) {
            problem = "--transport needs --pin, the transport PIN";
            return false;
        }
        profile.transportPin = pin.Str();
    }
    SecretBytes tokenKey;
    // Any failure of InitialiseToken is reported as a PUK length problem, using the profile's PUK
    // bounds.
    if (sim::InitialiseToken(token, profile, puk, label, tokenKey) != CKR_OK) {
        problem = "the PUK must have " + std::to_string(profile.minPukLen) + " to " + std::to_string(profile.maxPukLen) +
                  " bytes";
        return false;
    }
    const std::pair<CK_ULONG, const SecretBytes*> values[] = {{KV_PIN_KIND_USER, &pin},
                                                               {KV_PIN_KIND_SIGNATURE, &signature}};
    // A PIN that was not given stays as InitialiseToken left it. Each PIN that was given is
    // checked against its record's length bounds before it is set.
    for (const auto& [kind, value] : values) {
        if (value->Empty() || (kind == KV_PIN_KIND_USER && transport))
            continue;
        SimPin* record = token.FindPin(kind);
        if (!sim::PinLengthFits(*record, value->Size())) {
            problem = std::string(kind == KV_PIN_KIND_USER ? "the PIN" : "the signature PIN") + " must have " +
                      std::to_string(record->minLen) + " to " + std::to_string(record->maxLen) + " bytes";
            return false;
        }
        sim::SetPinValue(*record, *value, false);
        // Only the user PIN seals the token key, so AddObjectCommand can later recover that key
        // from the user PIN alone.
        if (kind == KV_PIN_KIND_USER)
            record->keyWrap = sim::SealUnderPin(tokenKey, *value);
    }
    return AddRequestedCredential(context, token, tokenKey, problem);
}

// The user PIN's timeout and last change, and which PINs are typed on a PIN pad.
bool ApplyPinSettings(Context& context, SimToken& token, std::string& problem)
{
    SimPin* user = token.FindPin(KV_PIN_KIND_USER);
    if (context.args.Has("timeout")) {
        const std::string text = context.args.Value("timeout");
        unsigned long seconds = 0;
        // "-1" is the one value with a non-digit that is accepted, since ParseNumber refuses
        // signs. Other values run from 0 to 0x7FFFFFFF seconds, so they fit a positive long.
        if (text != "-1" && !ParseNumber(text, 0x7FFFFFFFUL, seconds)) {
            problem = "--timeout takes seconds or -1 (no timeout)";
            return false;
        }
        user->timeout = text == "-1" ? -1 : static_cast<long>(seconds);
    }
    if (context.args.Has("last-change")) {
        const std::string date = context.args.Value("last-change");
        unsigned long ignored = 0;
        // Only the shape is checked: any eight digits pass with no calendar check and are stored
        // as given.
        if (date.size() != 8 || !ParseNumber(date, 99999999UL, ignored)) {
            problem = "--last-change takes a date as YYYYMMDD";
            return false;
        }
        user->lastChange = date;
    }
    std::istringstream names(context.args.Value("pin-pad-pins"));
    std::string name;
    const std::map<std::string, CK_ULONG> kinds = {
        {"puk", KV_PIN_KIND_PUK}, {"user", KV_PIN_KIND_USER}, {"signature", KV_PIN_KIND_SIGNATURE}};
    // Names are matched exactly, in lower case. An unknown name, or a kind the token has no record
    // for, fails the whole option.
    while (std::getline(names, name, ',')) {
        const auto kind = kinds.find(name);
        SimPin* pin = kind == kinds.end() ? nullptr : token.FindPin(kind->second);
        if (!pin) {
            problem = "--pin-pad-pins names PINs of the token: puk, user, signature";
            return false;
        }
        pin->onPinPad = true;
    }
    return true;
}

// The room --public-space and --private-space give the card's memory areas, in bytes, in
// place of the profile's.
using AreaSizes = std::vector<std::pair<CK_ULONG SimToken::*, CK_ULONG>>;

// Sizes are kept as pointers to SimToken members because no token exists yet while options are
// checked. CreateCommand writes them after initialisation, so they replace what initialisation
// set.
bool ReadAreaSizes(Context& context, AreaSizes& sizes, std::string& problem)
{
    const std::pair<const char*, CK_ULONG SimToken::*> areas[] = {{"public-space", &SimToken::publicSpace},
                                                                   {"private-space", &SimToken::privateSpace}};
    for (const auto& [option, field] : areas) {
        if (!context.args.Has(option))
            continue;
        unsigned long bytes = 0;
        // Example: --public-space 268435457 is one byte over kMaxSpace (256 MiB, 268435456) and is
        // refused.
        if (!ParseNumber(context.args.Value(option), kMaxSpace, bytes)) {
            problem = "--" + std::string(option) + " takes bytes, at most " + std::to_string(kMaxSpace);
            return false;
        }
        sizes.emplace_back(field, bytes);
    }
    return true;
}

int CreateCommand(Context& context)
{
    const std::string serial = context.args.Positional()[0];
    // The label defaults to the serial, and the model to sixteen zero digits.
    const std::string label = context.args.Value("label", serial);
    const std::string model = context.args.Value("model", "0000000000000000");
    const std::string manufacturer = context.args.Value("manufacturer", "Holvenar");
    std::string modelBytes;
    // Unlike reader names, serials may not contain blanks.
    if (serial.empty() || serial.size() > 16 || !IsPrintable(serial, false))
        return Usage(context, "a serial number has 1 to 16 printable bytes without blanks");
    if (label.size() > 32 || manufacturer.size() > 32)
        return Usage(context, "a label and a manufacturer have at most 32 bytes");
    // The model must decode as hex, but the token stores the upper-cased text, not the decoded
    // bytes.
    if (model.size() != 16 || !sim::FromHex(model, modelBytes))
        return Usage(context, "a model has exactly 16 hexadecimal digits");
    // --unknown implies a blank card, so every PIN option is refused for either one.
    const bool blank = context.args.Has("blank") || context.args.Has("unknown");
    if (blank && (context.args.Has("puk") || context.args.Has("pin") || context.args.Has("signature-pin") ||
                  context.args.Has("offline-key")))
        return Usage(context, "a blank or unknown card has no PINs");
    if (context.args.Has("offline-tries") && !context.args.Has("offline-key"))
        return Usage(context, "--offline-tries needs --offline-key");
    AreaSizes areaSizes;
    Problem problem;
    if (!ReadAreaSizes(context, areaSizes, problem))
        return Usage(context, problem);

    SimToken token = sim::MakeToken(serial);
    token.label = blank ? std::string() : label;
    token.manufacturer = manufacturer;
    std::transform(model.begin(), model.end(), std::back_inserter(token.model),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Whatever model text MakeToken set is dropped, which keeps only the sixteen upper-cased
    // digits appended above.
    token.model.erase(0, token.model.size() - 16);
    token.recognised = !context.args.Has("unknown");
    token.writeProtected = context.args.Has("write-protected");
    // These PIN options are checked only now, after the token is built, but still before any store
    // access.
    if (blank && (context.args.Has("timeout") || context.args.Has("last-change") || context.args.Has("pin-pad-pins")))
        return Usage(context, "a blank or unknown card has no PINs");
    // Initialisation errors go through Report as EXIT_FAILED rather than EXIT_USAGE, and the store
    // has not been touched.
    if (!blank && (!InitialiseNewToken(context, token, label, problem) || !ApplyPinSettings(context, token, problem)))
        return Report(context, StoreStatus::Ok, problem);
    for (const auto& [field, bytes] : areaSizes)
        token.*field = bytes;

    SecretBytes key;
    // The off-line key is read again for the helpdesk copy, because AddRequestedCredential kept
    // its own copy local.
    const bool keepKey = context.args.Has("offline-key") && ReadOfflineKey(context, key);
    const CHelpdeskKeys helpdesk(context.store.Folder());
    bool keptKey = false;
    const StoreStatus status = context.store.Change([&](CStoreTransaction& transaction) {
        SimReader* reader = nullptr;
        // The --insert reader is checked before the token, so a bad reader leaves the store
        // unchanged.
        if (context.args.Has("insert")) {
            reader = LookupReader(transaction, context.args.Value("insert"));
            if (!reader) {
                problem = "no reader " + Quoted(context.args.Value("insert"));
                return;
            }
            if (!reader->token.empty()) {
                problem = "reader " + Quoted(reader->name) + " holds token " + reader->token;
                return;
            }
        }
        StoreStatus found = StoreStatus::Ok;
        // An unreadable file with that serial also counts as existing, so a damaged token is never
        // overwritten.
        if (transaction.Token(serial, &found) || found == StoreStatus::Unreadable) {
            problem = "a token with serial " + Quoted(serial) + " exists already";
            return;
        }
        // The helpdesk's copy first: a token is never made whose off-line key nobody keeps.
        if (keepKey && !helpdesk.Save(serial, key)) {
            problem = "the helpdesk's copy of the token's off-line key could not be kept";
            return;
        }
        // keptKey is set before AddToken, so the rollback below also covers a failed AddToken or a
        // failed write.
        keptKey = keepKey;
        if (!transaction.AddToken(token)) {
            problem = "a token with serial " + Quoted(serial) + " exists already";
            return;
        }
        if (reader) {
            reader->token = serial;
            ++reader->insertions;
        }
    });
    // Removes the helpdesk copy when the token did not reach the store, keeping the two in step.
    if (keptKey && (status != StoreStatus::Ok || !problem.empty()))
        helpdesk.Forget(serial);
    return Report(context, status, problem);
}

// Plays the helpdesk: the response to a challenge the user reads out, from the credential key
// kept for that token. A witness in front of the challenge must match the key.
int OfflineResponseCommand(Context& context)
{
    const std::string serial = context.args.Positional()[0];
    std::string digits = context.args.Value("challenge");
    // Whitespace is dropped, so a challenge read out in groups such as "0123 4567 89AB CDEF" is
    // accepted.
    digits.erase(std::remove_if(digits.begin(), digits.end(), [](unsigned char c) { return std::isspace(c); }),
                 digits.end());
    std::string challenge;
    // One block is the challenge alone; two blocks carry a witness block in front of it.
    if (!sim::FromHex(digits, challenge) ||
        (challenge.size() != sim::kOfflineBlockSize && challenge.size() != 2 * sim::kOfflineBlockSize))
        return Usage(context, "--challenge takes 16 hexadecimal digits, or 32 with the witness in front");
    SecretBytes key;
    // The key comes only from the helpdesk copy that create saved. Without it, the failure goes
    // through Report as EXIT_FAILED.
    if (!CHelpdeskKeys(context.store.Folder()).Load(serial, key))
        return Report(context, StoreStatus::Ok, "no off-line unlock key is known for token " + Quoted(serial));
    std::string witness;
    std::string response;
    if (challenge.size() > sim::kOfflineBlockSize) {
        // The witness is the encryption of an all-zero block under the kept key, so a mismatch
        // with the first block shows the kept key is not the one the challenge was made with.
        if (!sim::EncryptOfflineBlocks(key, std::string(sim::kOfflineBlockSize, '\0'), witness) ||
            challenge.compare(0, sim::kOfflineBlockSize, witness) != 0)
            return Report(context, StoreStatus::Ok, "the witness does not match the off-line key of token " + serial);
        challenge.erase(0, sim::kOfflineBlockSize);
    }
    if (!sim::EncryptOfflineBlocks(key, challenge, response))
        return Report(context, StoreStatus::Ok, "the response could not be computed");
    // The response is printed as hex so it can be read back to the user.
    context.out << sim::ToHex(response) << '\n';
    return EXIT_OK;
}

bool ReadFile(const std::string& path, std::string& content)
{
    // Reads the whole file as bytes. An empty file succeeds with empty content, and only a failed
    // open gives false.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    content = bytes.str();
    return true;
}

// The creation template for add-object, from its options.
bool ObjectTemplate(Context& context, sim::Template& creation, std::string& problem)
{
    const std::string kind = context.args.Value("class");
    const std::string path = context.args.Value("file");
    std::string file;
    // The file is read before --class is examined, so an unreadable path fails even when the class
    // is bad.
    if (!path.empty() && !ReadFile(path, file)) {
        problem = "cannot read " + Quoted(path);
        return false;
    }
    if (kind == "data") {
        // This is true when both --value and --file are given or when neither is, so exactly one
        // source is required.
        if (path.empty() == !context.args.Has("value")) {
            problem = "a data object needs either --value or --file";
            return false;
        }
        creation = {{CKA_CLASS, sim::UlongValue(CKO_DATA)},
                    {CKA_VALUE, path.empty() ? context.args.Value("value") : file}};
    } else if (kind == "certificate" || kind == "private-key" || kind == "public-key") {
        if (path.empty()) {
            problem = "a " + kind + " needs --file";
            return false;
        }
        // Certificates and keys are parsed by the ObjectImport readers, which fill creation and
        // problem themselves.
        const bool read = kind == "certificate" ? CertificateTemplate(file, creation, problem)
                                                : RsaKeyTemplate(file, kind == "private-key", creation, problem);
        if (!read)
            return false;
    } else {
        problem = "--class is one of certificate, data, private-key, public-key";
        return false;
    }
    std::string id;
    if (!sim::FromHex(context.args.Value("id"), id)) {
        problem = "--id takes hexadecimal digits";
        return false;
    }
    // A private-key object is always private; other classes are private only with --private.
    const bool isPrivate = context.args.Has("private") || kind == "private-key";
    creation.emplace_back(CKA_TOKEN, sim::BoolValue(true));
    creation.emplace_back(CKA_PRIVATE, sim::BoolValue(isPrivate));
    creation.emplace_back(CKA_LABEL, context.args.Value("label"));
    // When --id gives no bytes, no CKA_ID attribute is added.
    if (!id.empty())
        creation.emplace_back(CKA_ID, id);
    return true;
}

int AddObjectCommand(Context& context)
{
    const std::string serial = context.args.Positional()[0];
    sim::Template creation;
    sim::SimObject object;
    Problem problem;
    const bool built = ObjectTemplate(context, creation, problem);
    const CK_RV rv = built ? sim::BuildObject(creation, object.attributes) : CKR_OK;
    // The template is wiped before either early return, so key material read from the file does
    // not outlive the build.
    sim::WipeTemplate(creation);
    if (!built)
        return Usage(context, problem);
    if (rv != CKR_OK)
        return Usage(context, "the object's attributes do not fit together");
    unsigned long count = 1;
    // Example: --count 0 and --count 100001 are both refused.
    if (context.args.Has("count") && (!ParseNumber(context.args.Value("count"), kMaxObjectCount, count) || count == 0))
        return Usage(context, "--count takes a number from 1 to " + std::to_string(kMaxObjectCount));
    // A private value copied would stay in the clear in this process until it ends.
    if (count > 1 && (context.args.Has("private") || context.args.Value("class") == "private-key"))
        return Usage(context, "--count makes copies of a public object only");
    SecretBytes pin;
    if (context.args.Has("pin") && !ReadSecret(context, "pin", pin))
        return Usage(context, "the PIN could not be read from the input");
    // UINT64_MAX means no object has been added yet; min keeps the first copy's id.
    uint64_t firstId = UINT64_MAX;
    const StoreStatus status = context.store.Change([&](CStoreTransaction& transaction) {
        SimToken* token = RequireToken(transaction, serial, problem);
        if (!token)
            return;
        // Key parts and private values are sealed under the token key, which only the user
        // PIN opens.
        SecretBytes tokenKey;
        SimPin* user = token->FindPin(KV_PIN_KIND_USER);
        // Without --pin, or on a token with no user PIN, tokenKey stays empty. A failure of
        // SealSensitiveValues is then reported as needing --pin.
        if (!pin.Empty() && user) {
            // A wrong PIN and a keyWrap that will not open under the PIN are reported the same
            // way.
            if (sim::VerifyPin(*user, pin) != CKR_OK || !sim::UnsealUnderPin(user->keyWrap, pin, tokenKey)) {
                problem = "wrong PIN for token " + serial;
                return;
            }
        }
        // Copies go in one change, so a token of thousands of objects is filled in one write
        // each; either all of them fit or none is added.
        SimToken filled = *token;
        for (unsigned long copy = 0; copy < count; ++copy) {
            // The last copy takes the object itself: a private value leaves no clear copy here.
            sim::SimObject made = copy + 1 == count ? std::move(object) : object;
            // Each copy takes filled.nextObjectId, and NewObjectId runs before the next copy reads
            // it.
            made.id = filled.nextObjectId;
            if (sim::SealSensitiveValues(made, filled.serial, tokenKey) != CKR_OK) {
                problem = "a private key or private object needs the token's user PIN (--pin)";
                return;
            }
            // Room is checked against filled, which already holds the earlier copies, so all the
            // copies together must fit.
            if (sim::CheckRoom(filled, made) != CKR_OK) {
                problem = "not enough room on token " + serial;
                return;
            }
            firstId = std::min(firstId, made.id);
            filled.NewObjectId();
            filled.objects.Put(std::move(made));
        }
        *token = std::move(filled);
    });
    const int result = Report(context, status, problem);
    // A single object is reported by its id, several only by their count.
    if (result == EXIT_OK)
        context.out << (count == 1 ? "Object " + std::to_string(firstId) : std::to_string(count) + " objects")
                    << " added to token " << serial << '\n';
    return result;
}

const char* ClassName(CK_OBJECT_CLASS objectClass)
{
    // Any class other than these five is shown as "other".
    switch (objectClass) {
    case CKO_DATA:
        return "data";
    case CKO_CERTIFICATE:
        return "certificate";
    case CKO_PUBLIC_KEY:
        return "public key";
    case CKO_PRIVATE_KEY:
        return "private key";
    case CKO_SECRET_KEY:
        return "secret key";
    default:
        return "other";
    }
}

int ObjectsCommand(Context& context)
{
    const std::string serial = context.args.Positional()[0];
    SimToken token;
    // Read without a transaction, since nothing is changed.
    const StoreStatus status = context.store.LoadToken(serial, token);
    if (status == StoreStatus::Missing)
        return Report(context, status, "no token with serial " + Quoted(serial));
    if (status != StoreStatus::Ok)
        return Report(context, status, {});
    context.out << "Token " << serial << "  " << Quoted(token.label) << "  model " << token.model << "  profile "
                << Quoted(token.profileName) << '\n';
    context.out << "PINs:\n";
    for (const auto& pin : token.pins) {
        // tries prints triesLeft over maxTries. The locked flag comes from PinLocked, not from
        // these counts.
        context.out << "  kind " << pin.kind << "  " << (pin.initialised ? "initialised" : "not initialised")
                    << "  tries " << pin.triesLeft << "/" << pin.maxTries << "  length " << pin.minLen << "-"
                    << pin.maxLen << "  timeout " << pin.timeout << "  changed " << pin.lastChange
                    << Flags({{pin.toBeChanged, "transport"},
                              {pin.onPinPad, "pin pad"},
                              {pin.hasPolicy, "policy"},
                              {sim::PinLocked(pin), "locked"}})
                    << '\n';
    }
    context.out << "Objects:\n";
    if (token.objects.empty())
        context.out << "  none\n";
    // Each object is listed under the number it is keyed by. The sealed flag appears when the
    // object has sealed contents.
    for (const auto& [number, object] : token.objects) {
        const auto id = object->attributes.find(CKA_ID);
        const auto label = object->attributes.find(CKA_LABEL);
        context.out << "  " << number << "  " << ClassName(sim::ClassOf(object->attributes)) << "  "
                    << Quoted(label == object->attributes.end() ? std::string() : label->second) << "  id "
                    << (id == object->attributes.end() ? std::string("-") : sim::ToHex(id->second)) << "  "
                    << sim::ObjectSize(*object) << " bytes"
                    << Flags({{sim::IsTrue(object->attributes, CKA_PRIVATE), "private"},
                              {!object->sealed.empty(), "sealed"}})
                    << '\n';
    }
    return EXIT_OK;
}

// A code as a number: decimal, or hexadecimal after "0x".
bool ParseCode(const std::string& text, CK_RV& code)
{
    // Hex codes take at most 8 digits and decimal codes at most 10, and then the value must fit 32
    // bits. So "0xFFFFFFFF" and "4294967295" pass, while "4294967296" has 10 digits but fails the
    // range. The digit caps keep strtoull within range.
    const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > (hex ? 8u : 10u) ||
        !std::all_of(digits.begin(), digits.end(),
                     [hex](unsigned char c) { return hex ? std::isxdigit(c) != 0 : std::isdigit(c) != 0; }))
        return false;
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    code = static_cast<CK_RV>(value);
    return value <= 0xFFFFFFFFULL;
}

// The token calls whose answers can be scripted: those that name a slot or a session.
bool IsScriptableFunction(const std::string& name)
{
    static const char* const names[] = {
        "C_GetSlotInfo",    "C_GetTokenInfo",      "C_GetMechanismList", "C_GetMechanismInfo", "C_InitToken",
        "C_InitPIN",        "C_SetPIN",            "C_OpenSession",      "C_CloseSession",     "C_CloseAllSessions",
        "C_GetSessionInfo", "C_Login",             "C_Logout",           "C_CreateObject",     "C_DestroyObject",
        "C_GetAttributeValue", "C_SetAttributeValue", "C_FindObjectsInit", "C_FindObjects",    "C_FindObjectsFinal"};
    // Matching is exact and case-sensitive against these twenty names.
    return std::any_of(std::begin(names), std::end(names), [&](const char* candidate) { return name == candidate; });
}

int FailCommand(Context& context)
{
    const auto& positional = context.args.Positional();
    sim::SimFault fault;
    fault.serial = positional[0];
    fault.function = positional[1];
    // after defaults to 0, so without --after no normal calls come before the scripted answer.
    unsigned long after = 0;
    if (!IsScriptableFunction(fault.function))
        return Usage(context, "no scriptable function " + Quoted(fault.function) + " (C_Login, C_SetPIN, ...)");
    if (!ParseCode(positional[2], fault.rv))
        return Usage(context, "the code is a number, decimal or 0x and hexadecimal digits");
    if (context.args.Has("after") && !ParseNumber(context.args.Value("after"), 0xFFFFFFFFUL, after))
        return Usage(context, "bad number for --after");
    fault.after = after;
    Problem problem;
    // The token's existence is checked in a change of its own; the script is edited in a separate
    // change after it.
    StoreStatus status = context.store.Change([&](CStoreTransaction& transaction) {
        RequireToken(transaction, fault.serial, problem);
    });
    if (status != StoreStatus::Ok || !problem.empty())
        return Report(context, status, problem);
    status = context.store.ChangeScript([&](sim::SimScript& script) {
        auto& faults = script.faults;
        // An earlier fault for the same token and function is always removed. A new RV therefore
        // replaces it, and RV 0 only clears it.
        faults.erase(std::remove_if(faults.begin(), faults.end(),
                                    [&](const sim::SimFault& old) {
                                        return old.serial == fault.serial && old.function == fault.function;
                                    }),
                     faults.end());
        if (fault.rv != CKR_OK)
            faults.push_back(fault);
    });
    return Report(context, status, {});
}

// Queues what a PIN pad or a fingerprint sensor delivers next.
int QueueEntries(Context& context, std::map<std::string, std::vector<sim::SimEntry>> sim::SimScript::*queues,
                 const std::string& key, const std::vector<sim::SimEntry>& entries)
{
    // queues selects the pinPads or the sensors map by member pointer. New entries are appended
    // after anything still queued under key, so older entries keep their place ahead.
    const StoreStatus status = context.store.ChangeScript([&](sim::SimScript& script) {
        auto& queue = (script.*queues)[key];
        queue.insert(queue.end(), entries.begin(), entries.end());
    });
    return Report(context, status, {});
}

int PinPadCommand(Context& context)
{
    const auto& positional = context.args.Positional();
    const bool cancel = context.args.Has("cancel");
    // Exactly one of --enter and --cancel must be given: --cancel takes no codes and --enter needs
    // at least one. Example: "pinpad 1 --enter 1234 5678" queues two entries.
    if (cancel == context.args.Has("enter") || (cancel && positional.size() > 1) ||
        (!cancel && positional.size() < 2))
        return Usage(context, "usage: kestrova-sim pinpad READER --enter CODE... | --cancel");
    std::vector<sim::SimEntry> entries;
    if (cancel)
        entries.push_back(sim::SimEntry {true, {}});
    for (size_t i = 1; i < positional.size(); ++i)
        entries.push_back(sim::SimEntry {false, positional[i]});
    Problem problem;
    std::string reader;
    const StoreStatus status = context.store.Change([&](CStoreTransaction& transaction) {
        const SimReader* found = LookupReader(transaction, positional[0]);
        if (!found)
            problem = "no reader " + Quoted(positional[0]);
        else if (!found->pinPad)
            problem = "reader " + Quoted(found->name) + " has no PIN pad";
        else
            reader = found->name;
    });
    if (status != StoreStatus::Ok || !problem.empty())
        return Report(context, status, problem);
    return QueueEntries(context, &sim::SimScript::pinPads, reader, entries);
}

int FingerCommand(Context& context)
{
    const auto& positional = context.args.Positional();
    std::vector<sim::SimEntry> entries;
    for (size_t i = 1; i < positional.size(); ++i) {
        unsigned long finger = 0;
        const std::string& capture = positional[i];
        if (capture == "cancel")
            entries.push_back(sim::SimEntry {true, {}});
        else if (capture == "mismatch" || (ParseNumber(capture, 26, finger) && finger >= 17))
            entries.push_back(sim::SimEntry {false, capture});
        else
            return Usage(context, "a capture is a finger code 17 to 26, \"mismatch\" or \"cancel\"");
    }
    // RunSimCommand accepts the serial alone, so a missing capture is caught here.
    if (entries.empty())
        return Usage(context, "usage: kestrova-sim finger SERIAL CAPTURE...");
    Problem problem;
    // The token is checked only after every capture is valid, in a change that only reads.
    const StoreStatus status = context.store.Change([&](CStoreTransaction& transaction) {
        RequireToken(transaction, positional[0], problem);
    });
    if (status != StoreStatus::Ok || !problem.empty())
        return Report(context, status, problem);
    return QueueEntries(context, &sim::SimScript::sensors, positional[0], entries);
}

// One row of the command table. positional is the count of required positional arguments, and it
// is also the exact count unless morePositional is set. options maps each option name to true for
// options written with a value and false for switches such as blank. run is the handler.
struct Command {
    const char* name;
    const char* usage;
    size_t positional;
    std::map<std::string, bool> options;
    std::function<int(Context&)> run;
    bool morePositional = false;  // more positional arguments may follow the required ones
};

const std::vector<Command>& Commands()
{
    // Built once, on first use, in the order the help text lists. javacard and batch have no row
    // here, because RunSimCommand dispatches them before the table.
    static const std::vector<Command> commands = {
        {"list", "list readers and tokens", 0, {}, ListCommand},
        {"add-reader", "add-reader NAME [--pin-pad] [--undetermined]", 1,
         {{"pin-pad", false}, {"undetermined", false}}, AddReaderCommand},
        {"remove-reader", "remove-reader READER          (its token stays in the store)", 1, {}, RemoveReaderCommand},
        {"create",
         "create SERIAL [--label TEXT] [--model HEX16] [--manufacturer TEXT] [--puk PUK] [--pin PIN]\n"
         "         [--transport] [--signature-pin PIN] [--profile NAME] [--policy NAME]\n"
         "         [--policy-set KEY=VALUE,...] [--pin-tries N] [--puk-tries N] [--min-pin N] [--max-pin N]\n"
         "         [--timeout N|-1] [--last-change YYYYMMDD] [--pin-pad-pins puk,user,signature]\n"
         "         [--fingers N]  (fingerprint entries of a biometric token)\n"
         "         [--blank] [--unknown] [--write-protected] [--insert READER]\n"
         "         [--offline-key HEX48 [--offline-tries N]]\n"
         "         [--public-space BYTES] [--private-space BYTES]  (the memory areas' room)",
         1,
         {{"label", true},       {"model", true},      {"manufacturer", true},  {"puk", true},
          {"pin", true},         {"transport", false}, {"signature-pin", true}, {"profile", true},
          {"policy", true},      {"policy-set", true}, {"pin-tries", true},     {"puk-tries", true},
          {"min-pin", true},     {"max-pin", true},    {"blank", false},        {"unknown", false},
          {"write-protected", false}, {"insert", true}, {"timeout", true}, {"last-change", true},
          {"pin-pad-pins", true}, {"fingers", true}, {"offline-key", true}, {"offline-tries", true},
          {"public-space", true}, {"private-space", true}},
         CreateCommand},
        {"offline-response",
         "offline-response SERIAL --challenge HEX\n"
         "         (the helpdesk's response to a token's off-line unlock challenge)",
         1, {{"challenge", true}}, OfflineResponseCommand},
        {"insert", "insert SERIAL READER", 2, {}, InsertCommand},
        {"remove", "remove READER|SERIAL          (takes the token out of its reader)", 1, {}, RemoveCommand},
        {"delete", "delete SERIAL", 1, {}, DeleteCommand},
        {"add-object",
         "add-object SERIAL --class certificate|data|private-key|public-key [--file FILE] [--value TEXT]\n"
         "         [--label TEXT] [--id HEX] [--private] [--pin PIN] [--count N]  (N copies)",
         1,
         {{"class", true}, {"file", true}, {"value", true}, {"label", true}, {"id", true}, {"private", false},
          {"pin", true}, {"count", true}},
         AddObjectCommand},
        {"objects", "objects SERIAL                (PINs and objects of a token)", 1, {}, ObjectsCommand},
        {"clear", "clear                         (removes every reader and token)", 0, {}, ClearCommand},
        {"fail", "fail SERIAL FUNCTION RV [--after N]   (the function answers RV on that token, after N\n"
                 "         normal calls; RV 0 ends it)",
         3, {{"after", true}}, FailCommand},
        {"pinpad", "pinpad READER --enter CODE... | --cancel   (what the reader's PIN pad types next;\n"
                   "         nothing queued is a cancel)",
         1, {{"enter", false}, {"cancel", false}}, PinPadCommand, true},
        {"finger", "finger SERIAL CAPTURE...      (fingers the token's sensor sees next: a finger code\n"
                   "         17-26, mismatch or cancel; an enrolment takes every queued finger)",
         1, {}, FingerCommand, true},
    };
    return commands;
}

void PrintHelp(std::ostream& out)
{
    out << "Usage: kestrova-sim COMMAND [ARGUMENTS]\n"
           "Controls the simulated readers and tokens of the Kestrova token module, kept in\n"
           "$KESTROVA_MACHINE_ROOT/sim. READER is a reader's name or slot number. A PIN given as \"-\"\n"
           "is read from standard input.\n\nCommands:\n";
    for (const auto& command : Commands())
        out << "  " << command.usage << '\n';
    // The javacard commands print their own usage between the table and batch.
    out << JavaCardCommandUsage();
    out << "  batch                         (runs the commands of standard input, one a line; each\n"
           "         answer ends with a NUL byte and the command's exit code on a line)\n";
    out << "  help\n";
}

}  // namespace

int RunSimCommand(const std::vector<std::string>& arguments, std::istream& input, std::ostream& out, std::ostream& err)
{
    // With no arguments, help goes to err as a usage error; an explicit help or --help goes to out
    // and succeeds.
    if (arguments.empty() || arguments[0] == "help" || arguments[0] == "--help") {
        PrintHelp(arguments.empty() ? err : out);
        return arguments.empty() ? EXIT_USAGE : EXIT_OK;
    }
    // javacard and batch receive the remaining arguments without this table's option parsing.
    if (arguments[0] == "javacard")
        return RunJavaCardCommand({arguments.begin() + 1, arguments.end()}, out, err);
    if (arguments[0] == "batch")
        return CCommandBatch(input, out, err).Run({arguments.begin() + 1, arguments.end()});
    const auto& commands = Commands();
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [&](const Command& candidate) { return arguments[0] == candidate.name; });
    // The context is built before the unknown-command check because Usage writes through it.
    Context context {{}, input, out, err, sim::CSimStore(sim::CSimStore::DefaultFolder())};
    if (command == commands.end())
        return Usage(context, "unknown command " + Quoted(arguments[0]));
    std::string problem;
    if (!context.args.Parse({arguments.begin() + 1, arguments.end()}, command->options, problem))
        return Usage(context, problem);
    const size_t given = context.args.Positional().size();
    // Example: insert needs exactly 2 positional arguments, while pinpad, which has
    // morePositional, needs at least 1.
    if (given < command->positional || (given > command->positional && !command->morePositional))
        return Usage(context, std::string("usage: kestrova-sim ") + command->usage);
    return command->run(context);
}

}  // namespace simcontrol
