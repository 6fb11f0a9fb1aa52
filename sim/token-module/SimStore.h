#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileStamp.h"
#include "sim/token-module/StoreChanges.h"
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
//   tokens/<hex>.objects/<set>-<id>.object
//                        one file per object of that token: the token's file names its
//                        object set and the next object id, and only files of that set with
//                        a lower id are its objects
//   .lock                taken shared to read and exclusively to change; it holds the
//                        store's change counter, which every change moves
// A file is replaced by writing a temporary file and renaming it, so a reader never sees
// half a file and a kill in the middle of a change loses nothing: a change of one object is
// one rename; new objects are written before the token's file that counts them in; a change
// of more is written as a new object set, which the token's file then names. So a change
// writes what it changed, not the whole token. Safe from several threads: every call takes
// the lock on a descriptor of its own. What a file parsed to is kept and handed out again
// while the change counter and the file stay as they were, so a change by another process
// (or a hand edit of the readers or a token's file) is always seen, while a token with many
// objects is not read again on every call; a process that changes a token keeps what it
// wrote. Files are only ever replaced by rename, so a file (and a token's objects folder)
// whose stamp stayed as it was holds what it held, whatever else the counter counted: a
// token put in or taken out does not make the program read every object of the others
// again. While nothing was written in the store's folder and the tokens folder since a value
// was last found current (a writer's temporaries and its counter aside: its change ends with a
// rename, which counts), it is handed out without a look at the files; once
// something was, a value whose files kept their settled stamps is handed out after a look at
// the stamps alone, without the lock.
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

    // What is scripted (nothing, when there is no script file), shared until the script changes.
    StoreStatus SharedScript(std::shared_ptr<const SimScript>& script);
    // Runs edit on the script under the exclusive lock, then writes it back, or removes the
    // file when nothing is scripted any more.
    StoreStatus ChangeScript(const std::function<void(SimScript&)>& edit);

    // A file of the store's folder that another part of the simulator keeps (the Java Card
    // stand-in's answers): its text (empty when there is no such file), shared until it changes.
    StoreStatus SharedText(const std::string& name, std::shared_ptr<const std::string>& text);

private:
    friend class CStoreTransaction;

    template <typename Value>
    struct Parsed {
        uint64_t counter = 0;
        platform::FileStamp stamp;
        // Of the folder that holds the rest of the value (a token's objects).
        platform::FileStamp companion;
        // A stamp taken while the clock had not moved past the file's last change does not
        // tell a change made in that tick: such a file is compared by its text.
        bool settled = false;
        std::string text;
        std::shared_ptr<Value> value;
        // When the value was last found current (CStoreChanges), 0 for never.
        uint64_t epoch = 0;
    };

    // The cached value, when nothing changed in the store since it was last found current.
    template <typename Value>
    bool FromCache(const Parsed<Value>& cached, uint64_t epoch, std::shared_ptr<const Value>& value);

    // Where a value is read from: its file, the folder of the rest of it (none when empty),
    // and whether a missing file is an empty value rather than Missing.
    struct Source {
        std::string path;
        std::string companion;
        bool emptyWhenMissing = false;
    };

    // The cached value, when its file and companion kept their settled stamps; noted as
    // current in epoch.
    template <typename Value>
    bool StillCurrent(const Source& source, Parsed<Value>& cached, uint64_t epoch, std::shared_ptr<const Value>& value);

    // The file's parsed value, from the cache when neither the file nor its companion moved;
    // lock is the store's lock, held.
    // epoch is the one taken before the lock; 0 when the value is not to be handed out later
    // without a look.
    template <typename Value, typename Parse>
    StoreStatus ReadParsed(int lock, const Source& source, Parsed<Value>& cached, Parse parse,
                           std::shared_ptr<const Value>& value, uint64_t epoch);
    // The same for a value that is not to be changed here, looked up without the lock while
    // nothing changed since it was last found current.
    template <typename Value, typename Parse>
    StoreStatus SharedParsed(const Source& source, Parsed<Value>& cached, Parse parse,
                             std::shared_ptr<const Value>& value);
    // The cache entry of a token or a text file, made on first use. Entries are emptied, never
    // erased, so the reference stays good while another thread changes the cache.
    template <typename Value>
    Parsed<Value>& CacheEntry(std::map<std::string, Parsed<Value>>& cache, const std::string& key);
    Source TokenSource(const std::string& serial) const;
    // Parses the token's file and reads the objects it names.
    std::function<bool(const std::string&, SimToken&)> TokenParser(const std::string& serial);
    bool ReadObjects(SimToken& token);

    // For a change, under the exclusive lock: the token to edit, taken out of the cache (a
    // copy when someone else still holds it), and what its file holds.
    StoreStatus TakeToken(int lock, const std::string& serial, std::shared_ptr<SimToken>& token);
    // After a change: the token as written, kept for the next calls under the new counter.
    void KeepToken(const std::shared_ptr<SimToken>& token, uint64_t counter, std::string text);
    void ForgetToken(const std::string& serial);

    std::string ObjectsFolder(const std::string& serial) const;
    // made tells whether the folder was made now.
    bool EnsureObjectsFolder(const std::string& serial, bool& made) const;
    std::string ObjectPath(const SimToken& token, uint64_t id) const;
    // Removes the object files of the token's other sets (all of them, and the folder, for an
    // empty set); true once they are all gone.
    bool RemoveOtherObjectSets(const std::string& serial, const std::string& kept);
    // Removes the object files of that set.
    void RemoveObjectSet(const std::string& serial, const std::string& set);
    // Each step that fails (the listing, a removal) is tried once more; true once every file
    // chosen is gone.
    bool RemoveObjectFiles(const std::string& serial, const std::function<bool(const std::string& name)>& chosen);

    // Removes what writers that failed or were killed left behind, when no writer is at work:
    // their temporary files, and the objects folders of tokens whose file is not there.
    void RemoveStaleTemporaries();
    StoreStatus ReadFile(const std::string& path, std::string& text);
    StoreStatus WriteFile(const std::string& path, const std::string& text);
    // Takes the file away under a name WriteFile gives its temporaries, which the next opening
    // of the store removes; true, with aside empty, when there is no file; false, with nothing
    // changed, when it cannot.
    static bool MoveAside(const std::string& path, std::string& aside);
    bool EnsureFolders();

    std::string m_folder;
    CStoreChanges m_changes;
    std::mutex m_cacheMutex;
    Parsed<std::vector<SimReader>> m_readers;
    std::map<std::string, Parsed<SimToken>> m_tokens;
    Parsed<SimScript> m_script;
    std::map<std::string, Parsed<std::string>> m_texts;
};

}  // namespace sim
