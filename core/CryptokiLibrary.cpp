#include "core/CryptokiLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/thread.h>

#include "core/Pkcs11ResultName.h"

namespace {

std::atomic<CCryptokiLibrary*> g_instance {nullptr};
std::atomic<bool> g_stopping {false};
// Held while the instance is made, so that no other thread sees one whose load is under way.
std::mutex g_creation;
// How long an end that names no deadline waits for the calls inside the module.
constexpr std::chrono::seconds kEndWait(1);

wxString ErrorSuffix(CK_RV rv)
{
    return " (" + Pkcs11ResultName(rv) + ")";
}

// The program's box; set at its start, before any thread can meet the failure.
LoadFailureBox g_loadFailureBox;

int WriteLoadFailure(const wxString& text)
{
    std::fprintf(stderr, "%s\n", static_cast<const char*>(text.utf8_str()));
    return 1;
}

[[noreturn]] void ShowLoadFailureAndExit(const wxString& text)
{
    std::exit(g_loadFailureBox ? g_loadFailureBox(text) : WriteLoadFailure(text));
}

// The one failure that ends the program: without its module it can do nothing. A box belongs
// to the GUI thread: a worker that met the failure hands it over and waits for the end there.
[[noreturn]] void ExitOnLoadFailure(const wxString& text)
{
    if (wxThread::IsMain())
        ShowLoadFailureAndExit(text);
    if (!wxTheApp)
        std::exit(WriteLoadFailure(text));
    const std::string utf8(text.utf8_str());
    wxTheApp->CallAfter([utf8] { ShowLoadFailureAndExit(wxString::FromUTF8(utf8)); });
    std::promise<void> processEnd;
    processEnd.get_future().wait();
    std::abort();
}

}  // namespace

CCryptokiLibrary* CCryptokiLibrary::Instance()
{
    if (CCryptokiLibrary* existing = g_instance.load())
        return existing;
    wxString failure;
    {
        std::lock_guard<std::mutex> lock(g_creation);
        if (CCryptokiLibrary* existing = g_instance.load())
            return existing;
        // The shut-down has begun: the module stays unloaded for a caller that comes late.
        if (g_stopping)
            return Unloaded();
        std::unique_ptr<CCryptokiLibrary> created(new CCryptokiLibrary);
        if (created->Load()) {
            g_instance = created.release();
            return g_instance.load();
        }
        failure = created->m_failure;
    }
    ExitOnLoadFailure(failure);
}

CCryptokiLibrary* CCryptokiLibrary::Unloaded()
{
    static CCryptokiLibrary unloaded;
    return &unloaded;
}

CCryptokiLibrary::~CCryptokiLibrary()
{
    Finalize(CModuleDoor::Clock::now() + kEndWait);
    // A call still inside keeps the module's code and state where they are until the process ends.
    if (!FreeModule())
        m_module.KeepLoaded();
}

bool CCryptokiLibrary::Load()
{
    const bool loaded = m_module.Load("quilmora.dll") == OS_OK;
    // The file the loader found (or, when it found none, the name it looked for): the one to mend.
    const wxString file = wxString::FromUTF8(m_module.File());
    const wxString unable = wxString::Format(_("Unable to load %s"), file);
    if (!loaded) {
        m_failure = unable + "\n\n" + wxString::FromUTF8(m_module.Failure());
        return false;
    }
    const auto getFunctionList = m_module.Entry<CK_C_GetFunctionList>("C_GetFunctionList");
    if (!getFunctionList) {
        m_failure = unable + "\n\n" + _("The library has no entry C_GetFunctionList.");
        m_module.Free();
        return false;
    }
    CK_FUNCTION_LIST_PTR list = nullptr;
    const CK_RV listed = getFunctionList(&list);
    if (listed != CKR_OK || !list) {
        m_failure = unable + "\n\n" + _("The library gave no function list") + ErrorSuffix(listed);
        m_module.Free();
        return false;
    }
    CK_C_INITIALIZE_ARGS args {};
    args.flags = CKF_OS_LOCKING_OK;
    const CK_RV rv = list->C_Initialize(&args);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        m_failure = wxString::Format(_("Unable to initialise %s"), file) + ErrorSuffix(rv);
        m_module.Free();
        return false;
    }
    m_initialised = rv == CKR_OK;
    m_functionList = CModuleDoor::Open(list);
    m_failure.clear();
    return true;
}

bool CCryptokiLibrary::Finalize(CModuleDoor::Clock::time_point deadline)
{
    if (!m_functionList.load())
        return true;
    return CModuleDoor::Close(deadline) && (!m_initialised || CModuleDoor::Finalize(deadline));
}

bool CCryptokiLibrary::FreeModule()
{
    if (!m_module.IsLoaded())
        return true;
    if (!CModuleDoor::Release())
        return false;
    m_functionList = nullptr;
    m_module.Free();
    return true;
}

void SetLoadFailureBox(LoadFailureBox box)
{
    g_loadFailureBox = std::move(box);
}

CCryptokiLibrary* GetCryptokiLibrary()
{
    return CCryptokiLibrary::Instance();
}

bool StopCryptokiLibrary(CModuleDoor::Clock::time_point deadline)
{
    g_stopping = true;
    CCryptokiLibrary* instance = g_instance.load();
    return !instance || instance->Finalize(deadline);
}

bool StopCryptokiLibrary()
{
    return StopCryptokiLibrary(CModuleDoor::Clock::now() + kEndWait);
}

bool IsCryptokiStopping()
{
    return g_stopping.load();
}

bool UnloadCryptokiModule()
{
    CCryptokiLibrary* instance = g_instance.load();
    return !instance || instance->FreeModule();
}

void DestroyCryptokiLibrary()
{
    delete g_instance.exchange(nullptr);
}

void ReleaseCryptokiLibrary()
{
    DestroyCryptokiLibrary();
    // A start after an earlier run's shut-down in this process: the module is wanted again.
    g_stopping = false;
}
