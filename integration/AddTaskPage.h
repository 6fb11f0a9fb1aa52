#pragma once

#include <wx/artprov.h>

#include "shell/WizardDialog.h"

class wxBoxSizer;
class wxPanel;
class wxSizer;

// Control ids of the add-task wizard's pages.
enum {
    ID_TASK_BROWSE = 2100,
    ID_TASK_APPLICATION = 2102,
    ID_TASK_PLUGIN = 2103,
    ID_TASK_ALL_TOKENS = 2103,
    ID_TASK_ONE_TOKEN = 2104,
    ID_TASK_TOKEN_CHOICE = 2105,
    ID_TASK_WITH_SERIAL = 2106,
};

// A page of the add-task wizard: the wizard's side picture, a heading and body texts.
class CAddTaskPage : public CWizardDialog {
public:
    CAddTaskPage(wxWindow* parent, const wxString& title, const wxString& forwardLabel = _("&Next >"));

    // The side picture every page shows.
    static wxBitmap SidePicture();

protected:
    // The panel's column, begun with the page's bold heading and its body text.
    static wxBoxSizer* StartPage(wxPanel* panel, const wxString& heading, const wxString& body);
    static void AddBody(wxPanel* panel, wxSizer* sizer, const wxString& text);
    // A body text that may hold a path, which no line break at blanks would ever fit: broken to
    // the panel's width as it stands, so that it shows whole.
    static void AddFittedBody(wxPanel* panel, wxSizer* sizer, const wxString& text);
    // An icon of the art provider beside a bold heading.
    static void AddIconHeading(wxPanel* panel, wxSizer* sizer, const wxArtID& icon, const wxString& heading,
                               unsigned wrap);
};
