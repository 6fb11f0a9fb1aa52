/*
 * Builds all eight pages of the add-task wizard up front and registers them with one
 * CWizardHandler. NextPage then sets the route: welcome, type, the application or the plug-in
 * page, tokens, name, and finally the added or the failed page. The task object is dropped
 * whenever the application or plug-in page is left. It is built again each time one of those pages
 * is left going forward. StoreTask checks the name, asks before replacing an existing key, saves
 * the task and picks the result page.
 */
#include "integration/AddTaskWizard.h"

#include "core/RegistryKey.h"
#include "integration/AddTaskWzd1.h"
#include "integration/AddTaskWzd2.h"
#include "integration/AddTaskWzd3a.h"
#include "integration/AddTaskWzd3b.h"
#include "integration/AddTaskWzd4.h"
#include "integration/AddTaskWzd5.h"
#include "integration/AddTaskWzd6a.h"
#include "integration/AddTaskWzd6b.h"
#include "integration/Task.h"
#include "integration/TaskRegistry.h"
#include "shell/MessageHelpers.h"
#include "shell/WizardHandler.h"

namespace {

// Each page has its frame created before it is handed to the handler.
template <class T>
T* BuildPage(T* page)
{
    page->CreatePageFrame();
    return page;
}

}  // namespace

CAddTaskWizard::CAddTaskWizard(wxWindow* parent, CTokenMonitor* tokenMonitor)
    : m_welcome(BuildPage(new CAddTaskWzd1(parent))),
      m_type(BuildPage(new CAddTaskWzd2(parent))),
      m_application(BuildPage(new CAddTaskWzd3a(parent))),
      m_plugin(BuildPage(new CAddTaskWzd3b(parent))),
      m_tokens(BuildPage(new CAddTaskWzd4(parent, tokenMonitor))),
      m_name(BuildPage(new CAddTaskWzd5(parent))),
      m_added(BuildPage(new CAddTaskWzd6a(parent))),
      m_failed(BuildPage(new CAddTaskWzd6b(parent))),
      m_handler(std::make_unique<CWizardHandler>(*this, wxDefaultSize))
{
    const std::pair<Page, CWizardDialog*> pages[] = {
        {PAGE_WELCOME, m_welcome}, {PAGE_TYPE, m_type},   {PAGE_APPLICATION, m_application},
        {PAGE_PLUGIN, m_plugin},   {PAGE_TOKENS, m_tokens}, {PAGE_NAME, m_name},
        {PAGE_ADDED, m_added},     {PAGE_FAILED, m_failed},
    };
    for (const auto& [id, page] : pages)
        m_handler->AddWizardPage(id, page, nullptr);
}

CAddTaskWizard::~CAddTaskWizard()
{
    // The handler, which was given all the pages, is reset before any page is destroyed.
    m_handler.reset();
    for (CWizardDialog* page : std::initializer_list<CWizardDialog*>{m_welcome, m_type, m_application, m_plugin,
                                                                      m_tokens, m_name, m_added, m_failed})
        page->Destroy();
}

bool CAddTaskWizard::Run()
{
    return m_handler->RunWizard(PAGE_WELCOME);
}

// Returns the page to show when leaving currentPageId in either direction. It returns -1 for the
// added and failed pages, which have no next page.
int CAddTaskWizard::NextPage(int currentPageId, bool forward, void*)
{
    switch (currentPageId) {
    case PAGE_WELCOME:
        return PAGE_TYPE;
    case PAGE_TYPE:
        return forward ? (m_type->IsApplicationChosen() ? PAGE_APPLICATION : PAGE_PLUGIN) : PAGE_WELCOME;
    case PAGE_APPLICATION:
    case PAGE_PLUGIN:
        // Leaving either file page drops the task built earlier. Going back leaves no task, and
        // going forward builds a new one from the page being left.
        m_task.reset();
        if (!forward)
            return PAGE_TYPE;
        m_task = currentPageId == PAGE_APPLICATION ? m_application->CreateTask() : m_plugin->CreateTask();
        // The token list is reloaded each time the tokens page is entered, whether forward from a
        // file page or back from the name page.
        m_tokens->LoadTokens();
        return PAGE_TOKENS;
    case PAGE_TOKENS:
        if (forward)
            return PAGE_NAME;
        // Going back from the tokens page returns to the file page that the type page's current
        // choice leads to.
        return m_type->IsApplicationChosen() ? PAGE_APPLICATION : PAGE_PLUGIN;
    case PAGE_NAME:
        // StoreTask itself picks the next page. It returns PAGE_NAME when the name is refused or
        // the user declines to replace an existing task.
        if (forward)
            return StoreTask();
        m_tokens->LoadTokens();
        return PAGE_TOKENS;
    default:
        return -1;
    }
}

int CAddTaskWizard::StoreTask()
{
    const wxString name = m_name->GetTaskName();
    if (!IsValidTaskName(name)) {
        ShowError(m_name, _("A task name may not contain a backslash or control characters, and may be at most 255 "
                            "characters long."));
        return PAGE_NAME;
    }
    // The task's key is the token page's key path, a backslash, then the name. The name check
    // above refuses backslashes, so the name adds exactly one key level.
    const wxString path = m_tokens->GetKeyPath() + "\\" + name;
    // The key is opened read-only just to test whether it already exists.
    const bool exists = static_cast<bool>(Regwrapper::CRegistryKey::OpenSubkey(HKEY_LOCAL_MACHINE, path, KEY_READ));
    if (exists && !AskDestructiveQuestion(m_name, _("A task with this name already exists!\n\nDo you wish to replace it?")))
        return PAGE_NAME;
    // Without a task the save is not attempted, and the failure page shows
    // ERROR_INVALID_PARAMETER.
    const uint32_t result = m_task ? SaveTask(*m_task, path) : ERROR_INVALID_PARAMETER;
    if (result == ERROR_SUCCESS)
        return PAGE_ADDED;
    // Any result other than ERROR_SUCCESS is handed to the failure page to show.
    m_failed->SetFailure(result);
    return PAGE_FAILED;
}
