#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileStamp.h"
#include "sim/token-module/SimRecords.h"
#include "sim/token-module/SimScript.h"

namespace sim {

enum class StoreStatus {
    Ok,
    Missing,     // no such token
    Unreadable,  // a file exists but is not in the store's format, or cannot be read
    Unwritable,  // the store cannot be changed (no access, disk full)
};

class CStoreTransaction;

// The simulated readers and tokens, kept under <machine root>/sim/ so that they survive
// restarts and are shared by every process that uses them (the module in each program,
// kestrova-sim, the Java Card stand-in):
//   readers              the virtual readers, their slot ids and the tokens inserted
//   tokens/<hex>.token   one file per token, named by its serial number in hexadecimal
//   .lock                taken shared to read and exclusively to change; it holds the
//                        store's change counter, which every change moves
// A file is replaced by writing a temporary file and renaming it, so a reader never sees
// half a file and a kill in the middle of a change loses nothing. Safe from several
// threads: every call takes the lock on a descriptor of its own. What a file parsed to is
// kept and handed out again while the change counter and the file's stamp stay as they
// were, so a change by another process (or a hand edit of a file) is always seen, while a
// token with many objects is not parsed again on every call.
class CSimStore {
public:
    explicit CSimStore(std::string folder);
    CSimStore(const CSimStore&) = delete;
    CSimStore& operator=(const CSimStore&) = delete;

    // <machine root>/sim
    static std::string DefaultFolder();

    const std::string& Folder() const { return m_folder; }
    std::string ReadersPath() const { return m_folder + "/readers"; }
    std::string TokenPath(const std::string& serial) const;
    std::string ScriptPath() const { return m_folder + "/script"; }

    StoreStatus LoadReaders(std::vector<SimReader>& readers);
    StoreStatus LoadToken(const std::string& serial, SimToken& token);
    // The same without a copy: the parsed records, shared until the store changes.
    StoreStatus SharedReaders(std::shared_ptr<const std::vector<SimReader>>& readers);
    StoreStatus SharedToken(const std::string& serial, std::shared_ptr<const SimToken>& token);

    // Runs edit under the exclusive lock and then writes every file whose content the edit
    // changed, whatever edit returned. The edit's own result tells the caller what happened;
    // a failed write turns the result into Unwritable.
    StoreStatus Change(const std::function<void(CStoreTransaction&)>& edit);

    // Whether anything is scripted: a look for the file, without the lock.
    bool HasScript() const;
    // Runs edit on the script under the exclusive lock, then writes it back, or removes the
    // file when nothing is scripted any more.
    StoreStatus ChangeScript(const std::function<void(SimScript&)>& edit);

private:
    friend class CStoreTransaction;

    template <typename Value>
    struct Parsed {
        uint64_t counter = 0;
        platform::FileStamp stamp;
        std::shared_ptr<const Value> value;
    };

    // The file's parsed value, from the cache when neither the counter nor the file moved.
    template <typename Value, typename Parse>
    StoreStatus ReadParsed(const std::string& path, Parsed<Value>& cached, Parse parse,
                           std::shared_ptr<const Value>& value);

    // Removes the temporary files of writers that were killed, when no writer is at work.
    void RemoveStaleTemporaries();
    StoreStatus ReadFile(const std::string& path, std::string& text);
    StoreStatus WriteFile(const std::string& path, const std::string& text);
    bool EnsureFolders();

    std::string m_folder;
    std::mutex m_cacheMutex;
    Parsed<std::vector<SimReader>> m_readers;
    std::map<std::string, Parsed<SimToken>> m_tokens;
};

}  // namespace sim
