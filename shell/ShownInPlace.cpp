#include "shell/ShownInPlace.h"

#include <wx/dialog.h>
#include <wx/toplevel.h>

#include "shell/NativeWindow.h"

CShownInPlace::CShownInPlace()
{
    Register();
}

CShownInPlace::~CShownInPlace()
{
    Unregister();
}

// The toolkit takes a window whose outer size is that of its own area for one it has no frame
// sizes for: it would hold the first show, and lose the place. Made on the server first, the
// window is shown at once; any other window keeps the toolkit's own first show.
bool CShownInPlace::MakeOnServer(wxTopLevelWindow& window)
{
    return window.GetSize() == window.GetClientSize() && WindowManagerTellsFrames() &&
           RealiseHidden(window.GetHandle());
}

int CShownInPlace::Enter(wxDialog* dialog)
{
    if (dialog->GetSizer())
        MakeOnServer(*dialog);
    return wxID_NONE;
}
