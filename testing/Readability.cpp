/*
 * Measures shown controls below a root window for text they cannot show in full: static texts
 * smaller than their best size or running past their parent's client area, list columns narrower
 * than a heading or cell needs, read-only one-line fields too narrow for their value, and
 * read-only multi-line boxes that must scroll. Each function finds the controls of one class with
 * FindControls, skips those not shown on screen, and returns one description per fault with the
 * sizes compared.
 */
#include "testing/Readability.h"

#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "testing/GuiTest.h"

namespace testing_support {

std::vector<std::string> ClippedTexts(wxWindow* root)
{
    std::vector<std::string> clipped;
    for (wxStaticText* text : FindControls<wxStaticText>(root)) {
        // An ellipsized text shortens its own label to fit, so it is not measured.
        if (!text->IsShownOnScreen() || text->IsEllipsized())
            continue;
        // Invalidating the best size makes GetBestSize measure the current label and font again.
        text->InvalidateBestSize();
        const wxSize needed = text->GetBestSize();
        const wxSize shown = text->GetSize();
        if (shown.x < needed.x || shown.y < needed.y)
            clipped.push_back("\"" + text->GetLabel().utf8_string() + "\" " + std::to_string(shown.x) + "x" +
                              std::to_string(shown.y) + " < " + std::to_string(needed.x) + "x" +
                              std::to_string(needed.y));
        // A label given all it needs can still run past the edge of a window too small for it.
        const wxRect place = text->GetRect();
        const wxSize room = text->GetParent()->GetClientSize();
        // GetRight and GetBottom give the last pixel inside the rectangle, so a right edge of 99
        // fits a client width of 100 and an edge of 100 does not.
        if (place.GetRight() >= room.x || place.GetBottom() >= room.y)
            clipped.push_back("\"" + text->GetLabel().utf8_string() + "\" ends at " +
                              std::to_string(place.GetRight() + 1) + "," + std::to_string(place.GetBottom() + 1) +
                              " past its window of " + std::to_string(room.x) + "x" + std::to_string(room.y));
    }
    return clipped;
}

namespace {

// The room the list leaves beside a cell's text and a heading's label before it cuts them.
constexpr int kCellMargin = 8;
constexpr int kHeadingMargin = 10;
constexpr int kImageMargin = 5;

std::string CutDescription(const wxString& text, int width, int needed)
{
    return "\"" + text.utf8_string() + "\" in a column of " + std::to_string(width) + " < " + std::to_string(needed);
}

}  // namespace

std::vector<std::string> CutColumns(wxWindow* root)
{
    std::vector<std::string> cut;
    for (wxListCtrl* list : FindControls<wxListCtrl>(root)) {
        if (!list->IsShownOnScreen() || !list->InReportView())
            continue;
        wxImageList* images = list->GetImageList(wxIMAGE_LIST_SMALL);
        // Only a small image list that holds images shifts column 0's text, by the image width
        // plus kImageMargin; 16-pixel images give 21.
        const int imageWidth = images && images->GetImageCount() > 0 ? images->GetSize().GetWidth() + kImageMargin : 0;
        for (int column = 0; column < list->GetColumnCount(); ++column) {
            const int width = list->GetColumnWidth(column);
            wxListItem heading;
            heading.SetMask(wxLIST_MASK_TEXT);
            list->GetColumn(column, heading);
            const int headingNeeds = list->GetTextExtent(heading.GetText()).GetWidth() + kHeadingMargin;
            if (headingNeeds > width)
                cut.push_back(CutDescription(heading.GetText(), width, headingNeeds));
            const bool last = column + 1 == list->GetColumnCount();
            // The cells of the last column are never measured; only its heading is.
            for (long row = 0; !last && row < list->GetItemCount(); ++row) {
                const wxString text = list->GetItemText(row, column);
                // A 90-pixel text in column 0 next to 16-pixel images needs 90 + 8 + 21 = 119, so
                // a column 110 wide is reported.
                const int needs =
                    list->GetTextExtent(text).GetWidth() + kCellMargin + (column == 0 ? imageWidth : 0);
                if (!text.empty() && needs > width)
                    cut.push_back(CutDescription(text, width, needs));
            }
        }
    }
    return cut;
}

std::vector<std::string> CutValues(wxWindow* root)
{
    std::vector<std::string> cut;
    for (wxTextCtrl* field : FindControls<wxTextCtrl>(root)) {
        if (!field->IsShownOnScreen() || field->IsEditable() || field->IsMultiLine())
            continue;
        const wxString value = field->GetValue();
        // GetSizeFromTextSize adds the field's own borders and padding to the text width, which
        // gives an outer width to compare with GetSize.
        const int needed = field->GetSizeFromTextSize(field->GetTextExtent(value).GetWidth()).GetWidth();
        const int width = field->GetSize().GetWidth();
        if (!value.empty() && needed > width)
            cut.push_back("\"" + value.utf8_string() + "\" in a field of " + std::to_string(width) + " < " +
                          std::to_string(needed));
    }
    return cut;
}

std::vector<std::string> ScrolledTexts(wxWindow* root)
{
    std::vector<std::string> scrolled;
    for (wxTextCtrl* box : FindControls<wxTextCtrl>(root)) {
        if (!box->IsShownOnScreen() || box->IsEditable() || !box->IsMultiLine())
            continue;
        const int range = box->GetScrollRange(wxVERTICAL);
        const int shown = box->GetScrollThumb(wxVERTICAL);
        // The vertical range is larger than the thumb only when the text is taller than the part
        // shown; a range of 300 against a thumb of 120 is reported.
        if (range > shown)
            scrolled.push_back("\"" + box->GetValue().utf8_string() + "\" " + std::to_string(shown) + " of " +
                               std::to_string(range) + " pixels high");
    }
    return scrolled;
}

}  // namespace testing_support
