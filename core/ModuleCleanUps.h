#pragma once

// Module calls left to a thread of their own to tidy up after a window that could not wait for
// them (a session's logout and close), counted until they return. The token's login is shared
// by all of the program's sessions on it: such a logout run after a new login would log that
// login out, and a login made before it would be refused as one already made. So every login
// and every initialisation waits for them first; the door into the module does it
// (core/ModuleDoor.h), whoever calls.
class CModuleCleanUps {
public:
    // Counted before the thread starts: a login made next must find it however late the thread
    // runs.
    static void Begin();
    static void End();
    // Blocks until the clean-ups begun before have returned; off the GUI thread only.
    static void Await();
};
