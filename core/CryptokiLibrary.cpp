#include "core/CryptokiLibrary.h"

#include <cstdlib>

#include <wx/intl.h>
#include <wx/msgdlg.h>

namespace {

std::atomic<CCryptokiLibrary*> g_instance {nullptr};
std::atomic<bool> g_stopping {false};

// The one failure that ends the program: without its module it can do nothing.
[[noreturn]] void ExitOnLoadFailure(const wxString& text)
{
    wxMessageDialog dialog(nullptr, text, _("Fatal error"), wxOK | wxICON_ERROR | wxCENTRE);
    dialog.ShowModal();
    std::exit(1);
}

}  // namespace

CCryptokiLibrary* CCryptokiLibrary::Instance()
{
    if (CCryptokiLibrary* existing = g_instance.load())
        return existing;
    auto* created = new CCryptokiLibrary;
    g_instance = created;
    if (!created->Load())
        ExitOnLoadFailure(created->m_failure);
    return created;
}

CCryptokiLibrary::~CCryptokiLibrary()
{
    Finalize();
    FreeModule();
}

bool CCryptokiLibrary::Load()
{
    m_failure = _("Unable to load quilmora.dll");
    if (m_module.Load("quilmora.dll") != OS_OK)
        return false;
    const auto getFunctionList = m_module.Entry<CK_C_GetFunctionList>("C_GetFunctionList");
    CK_FUNCTION_LIST_PTR list = nullptr;
    if (!getFunctionList || getFunctionList(&list) != CKR_OK || !list) {
        m_module.Free();
        return false;
    }
    CK_C_INITIALIZE_ARGS args {};
    args.flags = CKF_OS_LOCKING_OK;
    const CK_RV rv = list->C_Initialize(&args);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        m_failure = wxString::Format(_("Unable to initialise quilmora.dll") + " (0x%02lX)", static_cast<unsigned long>(rv));
        m_module.Free();
        return false;
    }
    m_initialised = rv == CKR_OK;
    m_functionList = list;
    m_failure.clear();
    return true;
}

void CCryptokiLibrary::Finalize()
{
    CK_FUNCTION_LIST_PTR list = m_functionList.load();
    if (list && m_initialised) {
        m_initialised = false;
        list->C_Finalize(nullptr);
    }
}

void CCryptokiLibrary::FreeModule()
{
    m_functionList = nullptr;
    m_module.Free();
}

CCryptokiLibrary* GetCryptokiLibrary()
{
    return CCryptokiLibrary::Instance();
}

void StopCryptokiLibrary()
{
    g_stopping = true;
    if (CCryptokiLibrary* instance = g_instance.load())
        instance->Finalize();
}

bool IsCryptokiStopping()
{
    return g_stopping.load();
}

void UnloadCryptokiModule()
{
    if (CCryptokiLibrary* instance = g_instance.load())
        instance->FreeModule();
}

void DestroyCryptokiLibrary()
{
    delete g_instance.exchange(nullptr);
}

void ReleaseCryptokiLibrary()
{
    DestroyCryptokiLibrary();
}
