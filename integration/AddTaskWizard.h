#pragma once

#include <memory>

#include "shell/WizardProcedure.h"

class CAddTaskWzd1;
class CAddTaskWzd2;
class CAddTaskWzd3a;
class CAddTaskWzd3b;
class CAddTaskWzd4;
class CAddTaskWzd5;
class CAddTaskWzd6a;
class CAddTaskWzd6b;
class CTask;
class CTokenMonitor;
class CWizardHandler;
class wxWindow;

// Leads the user through defining one task (type, what to start, which tokens, name) and
// stores it under the task keys.
class CAddTaskWizard : public IWizardProcedure {
public:
    enum Page {
        PAGE_WELCOME,
        PAGE_TYPE,
        PAGE_APPLICATION,
        PAGE_PLUGIN,
        PAGE_TOKENS,
        PAGE_NAME,
        PAGE_ADDED,
        PAGE_FAILED,
    };

    CAddTaskWizard(wxWindow* parent, CTokenMonitor* tokenMonitor);
    ~CAddTaskWizard() override;
    CAddTaskWizard(const CAddTaskWizard&) = delete;
    CAddTaskWizard& operator=(const CAddTaskWizard&) = delete;

    // True when the wizard ended on its success or failure page, false when cancelled.
    bool Run();
    int NextPage(int currentPageId, bool forward, void* data) override;

private:
    int StoreTask();

    CAddTaskWzd1* m_welcome;
    CAddTaskWzd2* m_type;
    CAddTaskWzd3a* m_application;
    CAddTaskWzd3b* m_plugin;
    CAddTaskWzd4* m_tokens;
    CAddTaskWzd5* m_name;
    CAddTaskWzd6a* m_added;
    CAddTaskWzd6b* m_failed;
    std::unique_ptr<CWizardHandler> m_handler;
    std::unique_ptr<CTask> m_task;
};
