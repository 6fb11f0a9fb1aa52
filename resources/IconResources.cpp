/*
 * Finds a built-in PNG in the embedded icon table by its case-insensitive name, decodes it from
 * memory and returns it as a bitmap, either at its own size or scaled.
 */
#include "resources/IconResources.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include "resources/IconData.h"

namespace {

wxImage LoadImage(const wxString& name)
{
    // The PNG handler is registered on first use, so decoding does not depend on other code having
    // set up image handlers.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    for (size_t i = 0; i < kEmbeddedIconCount; ++i) {
        const EmbeddedIcon& icon = kEmbeddedIcons[i];
        if (name.CmpNoCase(icon.name) == 0) {
            wxMemoryInputStream stream(icon.data, icon.size);
            return wxImage(stream, wxBITMAP_TYPE_PNG);
        }
    }
    // An unknown name gives an invalid image, which both public functions turn into an invalid
    // bitmap.
    return wxImage();
}

}  // namespace

wxBitmap LoadIconResource(const wxString& name)
{
    const wxImage image = LoadImage(name);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxBitmap LoadIconResource(const wxString& name, const wxSize& size)
{
    const wxImage image = LoadImage(name);
    return image.IsOk() ? wxBitmap(image.Scale(size.GetWidth(), size.GetHeight(), wxIMAGE_QUALITY_HIGH)) : wxBitmap();
}
