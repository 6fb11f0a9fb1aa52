#pragma once

#include <wx/modalhook.h>

class wxTopLevelWindow;

// Makes every box of the program wide enough for its whole title before it is shown. A box is as
// wide as its content, and a short content under a longer title has the window manager cut the
// title short ("Termin… ettings"). Boxes drawn by the toolkit itself (choosers, its own message
// boxes) and wizard pages, which keep one size of their own, are left as they are.
class CDialogTitleRoom : public wxModalDialogHook {
public:
    CDialogTitleRoom();
    ~CDialogTitleRoom() override;
    CDialogTitleRoom(const CDialogTitleRoom&) = delete;
    CDialogTitleRoom& operator=(const CDialogTitleRoom&) = delete;

    // The width a title bar needs for the window's whole title: the title in the bold face title
    // bars show it in, and room for the bar's icon and buttons.
    static int TitleBarWidth(const wxTopLevelWindow& window);

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};
