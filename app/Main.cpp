#include <wx/app.h>

#include "shell/Trevalo.h"

wxIMPLEMENT_APP(CTrevalo);
