#include "shell/ShownInPlace.h"

#include <wx/dialog.h>

#include "shell/NativeWindow.h"

CShownInPlace::CShownInPlace()
{
    Register();
}

CShownInPlace::~CShownInPlace()
{
    Unregister();
}

int CShownInPlace::Enter(wxDialog* dialog)
{
    if (dialog->GetSizer())
        RealiseHidden(dialog->GetHandle());
    return wxID_NONE;
}
