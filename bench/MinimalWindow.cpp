// The smallest wxWidgets program that shows a window: what the start-up benchmark sets
// Trevalo's start against.
#include <wx/frame.h>
#include <wx/app.h>

class CMinimalWindowApp : public wxApp {
public:
    bool OnInit() override
    {
        (new wxFrame(nullptr, wxID_ANY, "Minimal"))->Show();
        return true;
    }
};

wxIMPLEMENT_APP(CMinimalWindowApp);
