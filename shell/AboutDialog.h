#pragma once

#include <wx/dialog.h>

class CTrevalo;
class wxButton;

// The "About" box: one picture (the artwork a customised copy of the program carries, or the
// built-in one) with the program's title, version, product line and acknowledgements drawn
// onto it, and a close button.
class CAboutDialog : public wxDialog {
public:
    CAboutDialog(wxWindow* parent, CTrevalo* application);

    // The version line: the program file's version, marked for evaluation and beta products;
    // empty when the version is not known.
    static wxString VersionLine(const wxString& fileVersion, bool versionKnown, const wxString& productName,
                                const wxString& productVersion);

private:
    wxButton* m_closeButton = nullptr;
};

class CFeatureRegistry;

// Help → About, and the "-setaboutart" mode that writes a copy with custom artwork.
void RegisterAboutBox(CFeatureRegistry& registry);
