#pragma once

#include <vector>

#include <wx/dialog.h>

class CFeatureRegistry;
class wxButton;
class wxCommandEvent;
class wxListCtrl;

// What the version report says of one component the list shows: the names of its files as the
// list shows them and, for each variant, the version text or "not installed".
struct ComponentVersionRow {
    wxString fileName;
    wxString result32;
    wxString result64;
};

// "Version Information": the product and the versions of its component files, gathered once,
// with a button that saves them and a description of the system as a text report.
class CShowVersionsDialog : public wxDialog {
public:
    explicit CShowVersionsDialog(wxWindow* parent);

    void AddComponentRow(const wxString& description, const wxString& fileName, const wxString& settingsKey);
    void SaveVersionReport(wxCommandEvent& event);

    // The report's text, as saved; the system line at its end when the system can be asked.
    wxString ReportText() const;
    const std::vector<ComponentVersionRow>& GetRows() const { return m_rows; }

private:
    void FitList(wxListCtrl* list);

    wxListCtrl* m_productList = nullptr;
    wxListCtrl* m_componentList = nullptr;
    wxButton* m_saveButton = nullptr;
    wxButton* m_closeButton = nullptr;
    std::vector<ComponentVersionRow> m_rows;
    bool m_shows32Bit = false;
};

// The 64-bit twin of a component file name: "x64" before its last four characters.
wxString Component64BitName(const wxString& fileName);

// The operating-system line of the report, without its line breaks; empty when the system
// cannot be asked.
wxString OperatingSystemText();

// Help → Versions.
void RegisterVersionsReport(CFeatureRegistry& registry);
