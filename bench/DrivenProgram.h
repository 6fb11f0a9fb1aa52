#pragma once

#include <functional>
#include <thread>

#include "shell/Trevalo.h"

namespace bench {

// Trevalo as it starts for a user, with a driver on a thread of its own beside it from the
// moment the program is up; the end waits for the driver.
class CDrivenProgram : public CTrevalo {
public:
    explicit CDrivenProgram(std::function<void()> drive) : m_drive(std::move(drive)) {}

    bool OnInit() override;
    int OnExit() override;

private:
    std::function<void()> m_drive;
    std::thread m_thread;
};

// Runs the program with its driver to the program's end. The toolkit deletes the program object.
void RunDrivenProgram(std::function<void()> drive);

}  // namespace bench
