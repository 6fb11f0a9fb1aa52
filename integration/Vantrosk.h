#pragma once

#include <wx/string.h>

class CVantroskDialog;
class wxWindow;

// One run of the Entrust installer: where Entrust's configuration and our Entrust module are,
// and the dialog that shows them while the run lasts.
class CVantrosk {
public:
    CVantrosk() = default;
    virtual ~CVantrosk() = default;
    CVantrosk(const CVantrosk&) = delete;
    CVantrosk& operator=(const CVantrosk&) = delete;

    // Point Entrust at our module, or stop it from using it, then tell the user how it went.
    void Install();
    void Uninstall();

    CVantroskDialog* dialog = nullptr;
    wxString iniPath;
    wxString modulePath;
};

// The emulated Windows directory (<machine root>/windows) and its system directory.
wxString WindowsDirectory();
wxString SystemDirectory();

// Store the path in the record; true when the file exists.
bool GetEntrustIniPath(CVantrosk& vantrosk);
bool GetEntrustModulePath(CVantrosk& vantrosk);

// The Entrust installer: checks Entrust and our module, then shows the dialog in install or
// uninstall mode. Quietly, a machine without Entrust shows nothing.
void RunVantrosk(CVantrosk& vantrosk, wxWindow* parent, bool quiet);
