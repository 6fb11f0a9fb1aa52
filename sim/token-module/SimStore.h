#pragma once

#include <functional>
#include <string>
#include <vector>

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
//   .lock                taken shared to read and exclusively to change
// A file is replaced by writing a temporary file and renaming it, so a reader never sees
// half a file and a kill in the middle of a change loses nothing. Safe from several
// threads: every call takes the lock on a descriptor of its own, and reads the files
// afresh (they are small), so a change by another process is always seen.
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

    StoreStatus ReadFile(const std::string& path, std::string& text);
    StoreStatus WriteFile(const std::string& path, const std::string& text);
    bool EnsureFolders();

    std::string m_folder;
};

}  // namespace sim
