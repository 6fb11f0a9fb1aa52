/*
 * The welcome page of the add-task wizard: a heading and an introductory text. Its Back button is
 * disabled and hidden, since no page comes before it.
 */
#include "integration/AddTaskWzd1.h"

CAddTaskWzd1::CAddTaskWzd1(wxWindow* parent) : CAddTaskPage(parent, _("Add New Task")) {}

void CAddTaskWzd1::CreateControls(wxPanel* panel)
{
    StartPage(panel, _("Welcome to the add new task wizard"),
              _("The add new task wizard helps you to schedule a new task to run when a (specific) token is inserted "
                "to a reader or connected to the machine."));
}

void CAddTaskWzd1::InitPageState()
{
    EnableBackButton(false);
    ShowBackButton(false);
}
