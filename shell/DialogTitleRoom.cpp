#include "shell/DialogTitleRoom.h"

#include <wx/dialog.h>
#include <wx/settings.h>

namespace {

// A title bar's icon, buttons and margins take about this many lines of text in width.
constexpr int kTitleBarLines = 6;

}  // namespace

CDialogTitleRoom::CDialogTitleRoom()
{
    Register();
}

CDialogTitleRoom::~CDialogTitleRoom()
{
    Unregister();
}

int CDialogTitleRoom::TitleBarWidth(const wxTopLevelWindow& window)
{
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
    int width = 0;
    int height = 0;
    window.GetTextExtent(window.GetTitle(), &width, &height, nullptr, nullptr, &font);
    return width + kTitleBarLines * height;
}

int CDialogTitleRoom::Enter(wxDialog* dialog)
{
    if (!dialog->GetSizer() || dialog->GetMaxWidth() != wxDefaultCoord)
        return wxID_NONE;
    const int missing = TitleBarWidth(*dialog) - dialog->GetSize().GetWidth();
    if (missing <= 0)
        return wxID_NONE;
    // Grown on both sides, the box stays centred where it was placed.
    const wxRect place = dialog->GetRect();
    dialog->SetMinSize(wxSize(place.width + missing, dialog->GetMinSize().GetHeight()));
    dialog->SetSize(wxRect(place.x - missing / 2, place.y, place.width + missing, place.height));
    dialog->Layout();
    return wxID_NONE;
}
