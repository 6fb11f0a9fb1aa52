/*
 * The type page: two radio buttons choose between an application task and a plug-in task. The
 * application button starts selected. The wizard calls IsApplicationChosen to decide which file
 * page comes next, both going forward and coming back from the tokens page.
 */
#include "integration/AddTaskWzd2.h"

#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>

CAddTaskWzd2::CAddTaskWzd2(wxWindow* parent) : CAddTaskPage(parent, _("Step 1: Select the task type")) {}

void CAddTaskWzd2::CreateControls(wxPanel* panel)
{
    wxBoxSizer* column = StartPage(panel, _("Step 1: Select the task type"),
                                   _("Select the task type. This can either be an application that is installed on "
                                     "your computer or a custom-built plug-in that is supplied by yourself or a "
                                     "third party."));
    // wxRB_GROUP on the first button starts the group that the second button joins, so only one of
    // the two can be selected.
    m_application = new wxRadioButton(panel, ID_TASK_APPLICATION, _("Launch an application when a token is inserted"),
                                      wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_plugin = new wxRadioButton(panel, ID_TASK_PLUGIN, _("Launch a plug-in when a token is inserted"));
    m_application->SetValue(true);
    column->Add(m_application, 0, wxALL, 10);
    column->Add(m_plugin, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
}

bool CAddTaskWzd2::IsApplicationChosen() const
{
    // Only the application button is read; because of the group, false means the plug-in was
    // chosen.
    return m_application->GetValue();
}
