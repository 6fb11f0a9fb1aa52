#include "shell/WizardHandler.h"

#include <algorithm>

#include "shell/WizardDialog.h"
#include "shell/WizardProcedure.h"

CWizardHandler::CWizardHandler(IWizardProcedure& procedure, const wxSize& minimumSize)
    : m_procedure(procedure), m_minimumSize(minimumSize)
{
}

void CWizardHandler::AddWizardPage(int pageId, CWizardDialog* page, void* data)
{
    m_pages[pageId] = Entry{page, data};
}

wxSize CWizardHandler::CommonSize() const
{
    wxSize size = m_minimumSize;
    for (const auto& [id, entry] : m_pages) {
        if (!entry.page)
            continue;
        const wxSize pageSize = entry.page->GetSize();
        size.x = std::max(size.x, pageSize.x);
        size.y = std::max(size.y, pageSize.y);
    }
    return size;
}

bool CWizardHandler::RunWizard(int startPageId)
{
    const wxSize size = CommonSize();
    wxPoint position = wxDefaultPosition;
    int id = startPageId;
    while (id != -1) {
        const auto found = m_pages.find(id);
        if (found == m_pages.end() || !found->second.page)
            return false;
        CWizardDialog* page = found->second.page;
        // Each page's frame fitted its own content and made that its minimum; once the window
        // manager's decorations are known, a page whose minimum exceeds the space left inside
        // the common size is grown, so every page is held to the common size alone.
        page->SetMaxSize(wxDefaultSize);
        page->SetMinSize(size);
        page->SetMaxSize(size);
        // The first page keeps the centred place its frame gave it; later pages open
        // where the user left the previous one.
        if (position.x == -1 || position.y == -1)
            page->SetSize(size);
        else
            page->SetSize(wxRect(position, size));
        page->Layout();
        const int endCode = page->ShowModal();
        position = page->GetPosition();
        if (endCode == wxID_CANCEL)
            return false;
        id = m_procedure.NextPage(id, endCode == ID_WIZARD_FORWARD, found->second.data);
    }
    return true;
}
