/*
 * Finds a target program's INI configuration file and our module in the emulated Windows folders.
 * It decides from the file's two library lines whether to offer install or uninstall, then runs
 * the dialog whose button calls CVantrosk::Install or Uninstall. RunVantrosk fills the record's
 * paths through the Get functions and points vantrosk.dialog at the dialog only while it is shown,
 * which is where the message boxes get their parent. Install and Uninstall each hand CIni one
 * batch of edits and report how it went.
 */
#include "integration/Vantrosk.h"

#include <wx/intl.h>

#include "integration/FileExists.h"
#include "integration/Ini.h"
#include "integration/VantroskDialog.h"
#include "platform/Paths.h"
#include "shell/MessageDialog.h"
#include "shell/MessageHelpers.h"

namespace {

const wxString kSettings = "Entrust Settings";
const wxString kLibraryNt = "CryptokiLibraryNT";
const wxString kLibrary95 = "CryptokiLibrary95";
const wxString kFipsSection = "FIPS Mode";
const wxString kFipsMode = "FIPSMode";
// This is passed as the default to Read, so a line absent from the file compares equal to kMissing
// afterwards.
const wxString kMissing = "magic";
const wxString kModuleFile = "BRELVANTO.DLL";

wxString InFolder(const wxString& folder, const wxString& file)
{
    // A slash is added only when needed: "/r/windows" and "system32" give "/r/windows/system32",
    // and a folder already ending in "/" gets no second slash.
    return folder.EndsWith("/") ? folder + file : folder + "/" + file;
}

void ShowDone(CVantrosk& vantrosk, const wxString& text)
{
    CMessageDialog box(vantrosk.dialog, _("Information"), text, wxICON_INFORMATION);
    box.ShowModal();
}

void ShowNotWritten(CVantrosk& vantrosk, const CIni& ini, const wxString& text)
{
    ShowError(vantrosk.dialog, wxString::Format("%s\n\n%s\n%s\n\n%s", text, _("The following file could not be changed:"),
                                                vantrosk.iniPath, wxString::Format(_("Reason: %s."), ini.Problem())));
}

// Why Entrust's file, which is there, cannot be used; empty when it can.
wxString EntrustIniProblem(const CVantrosk& vantrosk)
{
    // A CIni is built here only to ask for its Problem, and an empty answer means the file can be
    // used.
    const wxString problem = CIni(vantrosk.iniPath).Problem();
    if (problem.empty())
        return problem;
    return wxString::Format(_("Entrust's configuration file cannot be used:\n%s\n\nReason: %s."), vantrosk.iniPath,
                            problem);
}

}  // namespace

wxString WindowsDirectory()
{
    return wxString::FromUTF8(platform::MachineRoot() + "/windows");
}

wxString SystemDirectory()
{
    return InFolder(WindowsDirectory(), "system32");
}

bool GetEntrustIniPath(CVantrosk& vantrosk)
{
    vantrosk.iniPath = InFolder(WindowsDirectory(), "Entrust.ini");
    // The path is stored even when the file is missing, so later messages can name it.
    return FileExists(vantrosk.iniPath);
}

bool GetEntrustModulePath(CVantrosk& vantrosk)
{
    vantrosk.modulePath = InFolder(SystemDirectory(), kModuleFile);
    return FileExists(vantrosk.modulePath);
}

void CVantrosk::Install()
{
    using Kind = CIni::Edit::Kind;
    // Both library lines receive modulePath, so the Contains check in RunVantrosk recognises the
    // install on the next run.
    CIni ini(iniPath);
    // One write: Entrust never finds one library line changed and not the other, nor the
    // library changed while FIPS mode still asks for another.
    if (ini.Change({{Kind::Set, kSettings, kLibrary95, modulePath},
                    {Kind::Set, kSettings, kLibraryNt, modulePath},
                    {Kind::SetWhereValue, kFipsSection, kFipsMode, "0"}}))
        ShowDone(*this, _("Kestrova was successfully installed in Entrust!"));
    else
        ShowNotWritten(*this, ini, _("Kestrova could not be installed in Entrust."));
}

void CVantrosk::Uninstall()
{
    using Kind = CIni::Edit::Kind;
    CIni ini(iniPath);
    // Only the two library lines are removed; the FIPS mode line is left as it is.
    if (ini.Change({{Kind::Delete, kSettings, kLibrary95, wxString()}, {Kind::Delete, kSettings, kLibraryNt, wxString()}}))
        ShowDone(*this, _("Kestrova was successfully uninstalled from Entrust!"));
    else
        ShowNotWritten(*this, ini, _("Kestrova could not be uninstalled from Entrust."));
}

void RunVantrosk(CVantrosk& vantrosk, wxWindow* parent, bool quiet)
{
    const bool entrustFound = GetEntrustIniPath(vantrosk);
    // Something at the file's place that cannot be used is told in quiet mode too: it is no
    // machine without Entrust.
    const wxString problem = EntrustIniProblem(vantrosk);
    // Quiet mode returns only when the file is absent and no problem was found. A missing module
    // still shows the dialog.
    if (!entrustFound && problem.empty() && quiet)
        return;
    bool install = true;
    bool actionEnabled = false;
    wxString text;
    // The checks run in order and the first one that fails picks the message. In these three cases
    // the action button stays disabled.
    if (!problem.empty()) {
        text = problem;
    } else if (!entrustFound) {
        text = _("Unable to find Entrust.\n\nPlease install Entrust first and then run the Kestrova Vantrosk again.");
    } else if (!GetEntrustModulePath(vantrosk)) {
        text = _("Unable to find Kestrova.\n\nPlease install Kestrova first and then run the Kestrova Vantrosk again.");
    } else {
        CIni ini(vantrosk.iniPath);
        wxString libraryNt;
        wxString library95;
        ini.Read(kSettings, kLibraryNt, kMissing, libraryNt);
        ini.Read(kSettings, kLibrary95, kMissing, library95);
        actionEnabled = true;
        // If either line is absent, install is offered. If either line names the module, uninstall
        // is offered. Otherwise another library is set, and install would replace it.
        if (libraryNt == kMissing || library95 == kMissing) {
            text = _("Please press the Install button to install Kestrova in Entrust.");
        } else if (libraryNt.Contains(kModuleFile) || library95.Contains(kModuleFile)) {
            install = false;
            text = _("Kestrova is already installed.\n\nPlease press the Uninstall button to uninstall Kestrova from Entrust.");
        } else {
            text = _("A Cryptoki library is already installed.\n\nPlease press the install button to install Kestrova in "
                     "Entrust instead of the Cryptoki library that is currently installed.");
        }
    }
    CVantroskDialog dialog(parent, vantrosk, install);
    // Install and Uninstall parent their message boxes on this pointer. It is therefore set before
    // ShowModal and cleared before the dialog goes out of scope.
    vantrosk.dialog = &dialog;
    dialog.SetMessage(text);
    dialog.EnableAction(actionEnabled);
    dialog.ShowModal();
    vantrosk.dialog = nullptr;
}
