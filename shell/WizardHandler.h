#pragma once

#include <map>

#include <wx/gdicmn.h>

class CWizardDialog;
class IWizardProcedure;

// Runs a wizard's pages one after the other: all pages share one size, each opens where
// the user left the one before, and the procedure decides which page follows. Pages and
// procedure belong to the caller.
class CWizardHandler {
public:
    // minimumSize: the smallest common page size; wxDefaultSize for none.
    CWizardHandler(IWizardProcedure& procedure, const wxSize& minimumSize);
    virtual ~CWizardHandler() = default;
    CWizardHandler(const CWizardHandler&) = delete;
    CWizardHandler& operator=(const CWizardHandler&) = delete;

    // Registers a page under its id, replacing any page registered under it before. The
    // page's frame must already be built.
    void AddWizardPage(int pageId, CWizardDialog* page, void* data);

    // Shows the pages from startPageId until the procedure answers -1 (true). A cancelled
    // page or an id without a page ends the run with false.
    bool RunWizard(int startPageId);

private:
    struct Entry {
        CWizardDialog* page;
        void* data;
    };

    wxSize CommonSize() const;

    IWizardProcedure& m_procedure;
    wxSize m_minimumSize;
    std::map<int, Entry> m_pages;
};
