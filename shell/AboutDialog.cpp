/*
 * Builds the About box by drawing text lines onto one picture. That picture is the artwork carried
 * at the end of the program file when it decodes, with the text colour from the same trailer;
 * otherwise it is the built-in picture with white text. Also registers the About command and the
 * command-line mode that writes a copy of the program with new artwork while a busy box is shown.
 */
#include "shell/AboutDialog.h"

#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "core/ComponentVersion.h"
#include "core/Settings.h"
#include "resources/IconResources.h"
#include "shell/AboutArtwork.h"
#include "shell/BusyDialog.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainWindow.h"
#include "shell/MessageHelpers.h"
#include "shell/Trevalo.h"

namespace {

constexpr int kTextLeft = 12;
constexpr int kLargePoints = 16;
constexpr int kSmallPoints = 8;

// One text line drawn on the picture: y is its top in the picture's pixels, and points is its font
// size.
struct AboutLine {
    int y;
    int points;
    wxString text;
};

// The customised artwork of the program file, or nothing.
bool LoadCustomArtwork(const wxString& programPath, wxImage& picture, wxColour& colour)
{
    // The first read, with no buffer, gives only the PNG's length; a zero length counts as no
    // artwork.
    unsigned char rgb[3] = {};
    uint32_t length = 0;
    if (!ReadAboutArtwork(programPath, nullptr, length, rgb) || length == 0)
        return false;
    std::vector<unsigned char> png(length);
    // The second read copies the PNG into a buffer of exactly that length, and the about box's own
    // test must then accept it.
    if (!ReadAboutArtwork(programPath, png.data(), length, rgb) || !DecodeArtwork(png.data(), png.size(), picture))
        return false;
    colour = wxColour(rgb[0], rgb[1], rgb[2]);
    return true;
}

std::vector<AboutLine> AboutLines(const wxString& versionLine)
{
    const CSettings& settings = GetSettings();
    // The version line at y 107 is left out when it is empty, and the product line stays at 140
    // either way.
    std::vector<AboutLine> lines = {{84, kLargePoints, _("Varnholt")}};
    if (!versionLine.empty())
        lines.push_back({107, kLargePoints, versionLine});
    lines.push_back({140, kSmallPoints,
                     wxString::Format(_("%s version %s"), settings.ReadSettingString("kestrova.product.name", ""),
                                      settings.ReadSettingString("kestrova.product.version", ""))});
    lines.push_back({198, kSmallPoints, _("This product includes software developed by the OpenSSL Project")});
    lines.push_back({210, kSmallPoints, _("for use in the OpenSSL Toolkit (http://www.openssl.org/)")});
    lines.push_back({233, kSmallPoints, _("This product includes cryptographic software written by")});
    lines.push_back({245, kSmallPoints, _("Eric Young (eay@cryptsoft.com) and Tim Hudson (tjh@cryptsoft.com).")});
    return lines;
}

}  // namespace

wxString CAboutDialog::VersionLine(const wxString& fileVersion, bool versionKnown, const wxString& productName,
                                   const wxString& productVersion)
{
    // Evaluation is tested before beta and wins: a name "X Beta" with the version "1.0 evaluation"
    // gives the file version plus " -- EVALUATION". The matching ignores case.
    if (!versionKnown)
        return {};
    const auto contains = [](const wxString& text, const char* word) { return text.Lower().Contains(word); };
    if (contains(productName, "evaluation") || contains(productVersion, "evaluation"))
        return fileVersion + " -- EVALUATION";
    if (contains(productVersion, "beta") || contains(productName, "beta"))
        return fileVersion + " -- BETA";
    return fileVersion;
}

CAboutDialog::CAboutDialog(wxWindow* parent, CTrevalo* application)
    : wxDialog(parent, wxID_ANY, _("About"), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
               "dialog")
{
    wxImage picture;
    wxColour colour(255, 255, 255);
    // Without an application object there is no program path, so the built-in picture and white
    // text are used.
    if (!application || !LoadCustomArtwork(application->GetProgramPath(), picture, colour)) {
        picture = LoadIconResource("ABOUT").ConvertToImage();
        colour = wxColour(255, 255, 255);
    }
    wxString fileVersion;
    const bool known = GetComponentFileVersion("kestrova.files.trevalo", "Trevalo.exe", fileVersion);
    const CSettings& settings = GetSettings();
    const wxString versionLine = VersionLine(fileVersion, known, settings.ReadSettingString("kestrova.product.name", ""),
                                             settings.ReadSettingString("kestrova.product.version", ""));

    wxBitmap bitmap(picture);
    {
        // The memory DC draws into the bitmap and is closed at the end of this scope, before the
        // bitmap is handed to the picture control.
        wxMemoryDC dc(bitmap);
        dc.SetTextForeground(colour);
        wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        for (const AboutLine& line : AboutLines(versionLine)) {
            font.SetPointSize(line.points);
            dc.SetFont(font);
            dc.DrawText(line.text, kTextLeft, line.y);
        }
    }
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticBitmap(this, wxID_ANY, bitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap"), 0,
                wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_closeButton = new wxButton(this, wxID_OK, _("&Close"));
    m_closeButton->SetDefault();
    row->Add(m_closeButton, 0, wxALL, 5);
    column->Add(row, 0, wxALIGN_RIGHT);
    SetSizerAndFit(column);
    // Enter and Escape both map to the Close button's id, so either one closes the box the same
    // way.
    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_OK);
    Centre();
}

namespace {

// "-setaboutart PNG NEW [COLOUR]": a copy of the program with that artwork.
int RunSetAboutArtwork(CTrevalo& application, const wxArrayString& arguments)
{
    if (arguments.size() < 4) {
        ShowError(nullptr, _("You must supply a PNG filename\nand a new name for the executable"));
        return 1;
    }
    // The PNG and the new name are arguments 2 and 3, and the optional argument 4 is the colour,
    // upper-cased; white is the default.
    const wxString colour = arguments.size() > 4 ? arguments[4].Upper() : wxString("FFFFFF");
    wxString problem;
    bool written = false;
    {
        // The box goes before any message: an error box beside a "Working..." box that stays
        // would tell the user the work still goes on.
        CBusyDialog busy(nullptr, ModuleCallKind::RunsToItsEnd);
        busy.Show();
        busy.SetMessage(_("Setting about box artwork.\nPlease wait..."));
        CBusyDialog::SetBusyCursor(true);
        // Yielding lets the busy box paint before the write blocks the event loop.
        wxTheApp->Yield(true);
        written = WriteAboutArtwork(application.GetProgramPath(), arguments[2], arguments[3], colour, problem);
        CBusyDialog::SetBusyCursor(false);
        busy.Hide();
    }
    if (written)
        ShowInformation(nullptr, _("About artwork successfully changed"));
    else if (!problem.empty())
        ShowError(nullptr, problem);
    // Returns 0 on success and 1 on any failure, including a silent one that shows no message.
    return written ? 0 : 1;
}

}  // namespace

void RegisterAboutBox(CFeatureRegistry& registry)
{
    registry.AddCommandLineTask(CommandLineMode::SetAboutArtwork, RunSetAboutArtwork);
    // Each About command builds a new dialog on the stack and hands it to the window to show.
    registry.AddCommand(wxID_ABOUT, [](CMainWindow& window) {
        CAboutDialog dialog(&window, window.GetApplication());
        window.ShowCommandDialog(dialog);
    });
}
