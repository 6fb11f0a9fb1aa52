#include "integration/ShowVersionsDialog.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "core/ComponentVersion.h"
#include "core/SavedFile.h"
#include "core/Settings.h"
#include "platform/AtomicFile.h"
#include "platform/SystemInfo.h"
#include "shell/DialogHelpers.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/MessageDialog.h"

namespace {

constexpr int ID_SAVE_INFORMATION = 1000;
constexpr int kMinVersionColumnWidth = 100;
constexpr int kListGrowStep = 4;
// A list that never reports its rows as shown (no display yet) stops growing here.
constexpr int kMaxListHeight = 2000;

struct Component {
    const char* key;
    const char* file;
    const char* description;
};

// The components in order. The Dunvelle client library is read under the key that the
// settings table gives its file.
const Component kComponents[] = {
    {"kestrova.files.vosquel", "vosquel.dll", wxTRANSLATE("Credential management library")},
    {"kestrova.files.merovask", "merovask.dll", wxTRANSLATE("Certificate Registration support library")},
    {"kestrova.files.kestrovacertreg", "sarnevik.exe", wxTRANSLATE("Certificate Registration Program")},
    {"kestrova.files.nolvarik", "nolvarik.dll", wxTRANSLATE("Certificate Registration support library wrapper")},
    {"kestrova.files.dramivo", "dramivo.dll", wxTRANSLATE("Cryptographic Provider Library")},
    {"kestrova.files.corvesta", "corvesta.dll", wxTRANSLATE("Common dialogs")},
    {"kestrova.files.gimbrela", "gimbrela.dll", wxTRANSLATE("Logon Library")},
    {"kestrova.files.jovrenta", "jovrenta.dll", wxTRANSLATE("Java Card Handling Library")},
    {"kestrova.files.quilmora", "quilmora.dll", wxTRANSLATE("PKCS #11 Cryptoki Library")},
    {"kestrova.files.brelvanto", "brelvanto.dll", wxTRANSLATE("PKCS #11 Library wrapper for Entrust")},
    {"kestrova.files.tavrenko", "tavrenko.dll", wxTRANSLATE("PKCS #11 Library wrapper with automatic login")},
    {"kestrova.files.pelmarin", "pelmarin.dll", wxTRANSLATE("Certificate Store Provider")},
    {"kestrova.files.faskelin", "faskelin.dll", wxTRANSLATE("Task Manager")},
    {"kestrova.files.zarevaviriz", "BioSensorLib20.dll", wxTRANSLATE("V&U Biometric Sensor Library")},
    {"kestrova.files.dunvellesvc", "dunvellesvc.exe", wxTRANSLATE("Dunvelle Service")},
    {"kestrova.files.libdunvelle", "ravavorered.dll", wxTRANSLATE("Dunvelle Client library")},
    {"kestrova.files.swenlora", "swenlora.dll", wxTRANSLATE("Kestrova AF Switching Support Library")},
    {"kestrova.files.kelvadrin", "kelvadrin.dll", wxTRANSLATE("Kestrova Credential Provider")},
    {"kestrova.files.trevalo", "Trevalo.exe", wxTRANSLATE("Varnholt")},
};

// The version of one variant when its file is an image of that machine with a version.
// The version of a component's file built for that machine.
bool VariantVersion(const ComponentFile& file, const char* machine, wxString& version)
{
    if (!file.info.image || file.info.machine != machine || !file.info.hasVersion)
        return false;
    version = VersionText(file.info);
    return true;
}

// The list names the files that were read, as this system names them ("libquilmora.so", not the
// product's "quilmora.dll"); a variant read from a file of another name adds that name.
void AddFileName(wxString& names, const wxString& path)
{
    const wxString name = wxFileName(path).GetFullName();
    if (names.empty())
        names = name;
    else if (names != name)
        names += ", " + name;
}

wxListCtrl* MakeList(wxWindow* parent, const char* name)
{
    return new wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_SORT_HEADER | wxBORDER_SIMPLE, wxDefaultValidator,
                          name);
}

// Whether some row of the column holds a version, not the "-" of a variant not installed.
bool ColumnHasVersions(const wxListCtrl& list, int column)
{
    for (long row = 0; row < list.GetItemCount(); ++row)
        if (list.GetItemText(row, column) != "-")
            return true;
    return false;
}

wxString ArchitectureText(const std::string& machine)
{
    if (machine == "x86_64" || machine == "aarch64")
        return "64-bit";
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        return "32-bit INTEL";
    return {};
}

}  // namespace

wxString Component64BitName(const wxString& fileName)
{
    if (fileName.length() < 4)
        return fileName + "x64";
    return fileName.Left(fileName.length() - 4) + "x64" + fileName.Right(4);
}

wxString OperatingSystemText()
{
    platform::OsVersion os;
    if (!platform::GetOsVersion(os))
        return {};
    // Name, edition (the kernel), service pack (none here) and architecture, as the report
    // has always laid them out.
    return wxString::Format("%s %s %s, %s %s", wxString::FromUTF8(os.name), "Linux",
                            wxString::FromUTF8(os.release), wxString(), ArchitectureText(os.architecture));
}

CShowVersionsDialog::CShowVersionsDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Version Information"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog")
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* product = new wxStaticBoxSizer(wxVERTICAL, this, _("Product Information"));
    m_productList = MakeList(product->GetStaticBox(), "productList");
    m_productList->InsertColumn(0, _("Field"));
    m_productList->InsertColumn(1, _("Value"));
    const CSettings& settings = GetSettings();
    m_productList->InsertItem(0, _("Product Name"));
    m_productList->SetItem(0, 1, settings.ReadSettingString("kestrova.product.name", ""));
    m_productList->InsertItem(1, _("Product Version"));
    m_productList->SetItem(1, 1, settings.ReadSettingString("kestrova.product.version", ""));
    product->Add(m_productList, 1, wxEXPAND | wxALL, 5);

    auto* files = new wxStaticBoxSizer(wxVERTICAL, this, _("Installed Files"));
    m_componentList = MakeList(files->GetStaticBox(), "componentList");
    m_componentList->InsertColumn(0, _("Description"));
    m_componentList->InsertColumn(1, _("File Name"));
    // The 32-bit variant counts only as a 32-bit x86 image: this system's own builds are the
    // 64-bit variant, and the column shows only where some component has a 32-bit file.
    m_componentList->InsertColumn(2, _("File Version 32-bit"));
    m_componentList->InsertColumn(3, _("File Version 64-bit"));
    for (const Component& component : kComponents)
        AddComponentRow(wxGetTranslation(component.description), component.file, component.key);
    m_shows32Bit = ColumnHasVersions(*m_componentList, 2);
    if (!m_shows32Bit)
        m_componentList->DeleteColumn(2);
    files->Add(m_componentList, 1, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_saveButton = new wxButton(this, ID_SAVE_INFORMATION, _("&Save Information..."));
    m_closeButton = new wxButton(this, wxID_OK, _("&Close"));
    m_closeButton->SetDefault();
    buttons->Add(m_saveButton, 0, wxALL, 5);
    buttons->Add(m_closeButton, 0, wxALL, 5);
    column->Add(product, 0, wxEXPAND | wxALL, 5);
    column->Add(files, 1, wxEXPAND | wxALL, 5);
    column->Add(buttons, 0, wxALIGN_RIGHT);
    Bind(wxEVT_BUTTON, &CShowVersionsDialog::SaveVersionReport, this, ID_SAVE_INFORMATION);

    for (wxListCtrl* list : {m_productList, m_componentList}) {
        for (int i = 0; i < list->GetColumnCount(); ++i)
            list->SetColumnWidth(i, wxLIST_AUTOSIZE_USEHEADER);
    }
    for (int i = 2; i < m_componentList->GetColumnCount(); ++i)
        if (m_componentList->GetColumnWidth(i) < kMinVersionColumnWidth)
            m_componentList->SetColumnWidth(i, kMinVersionColumnWidth);
    FitList(m_productList);
    FitList(m_componentList);
    SetSizerAndFit(column);
    Centre();
}

void CShowVersionsDialog::FitList(wxListCtrl* list)
{
    int width = 20;
    for (int i = 0; i < list->GetColumnCount(); ++i)
        width += list->GetColumnWidth(i);
    int height = kListGrowStep;
    list->SetMinSize(wxSize(width, height));
    list->SetSize(wxSize(width, height));
    while (list->GetCountPerPage() < list->GetItemCount() && height < kMaxListHeight) {
        height += kListGrowStep;
        list->SetMinSize(wxSize(width, height));
        list->SetSize(wxSize(width, height));
    }
}

void CShowVersionsDialog::AddComponentRow(const wxString& description, const wxString& fileName,
                                          const wxString& settingsKey)
{
    ComponentVersionRow record{fileName, _("not installed"), _("not installed")};
    wxString text32 = "-";
    wxString text64 = "-";
    wxString version;
    const ComponentFile file32 = ReadComponentFile(settingsKey, fileName);
    const ComponentFile file64 = ReadComponentFile(settingsKey + "x64", Component64BitName(fileName), &file32);
    wxString shownName;
    if (VariantVersion(file32, "x32", version)) {
        text32 = record.result32 = version;
        AddFileName(shownName, file32.path);
    }
    if (VariantVersion(file64, "x64", version)) {
        text64 = record.result64 = version;
        AddFileName(shownName, file64.path);
    }
    // The report shows what the list shows: the components installed here, by the files read.
    // Most of the product's components have no counterpart on this system, and a report of them
    // all "not installed" would read as a broken installation.
    if (text32 == "-" && text64 == "-")
        return;
    record.fileName = shownName;
    const long row = m_componentList->InsertItem(m_componentList->GetItemCount(), description);
    m_componentList->SetItem(row, 1, shownName);
    m_componentList->SetItem(row, 2, text32);
    m_componentList->SetItem(row, 3, text64);
    m_rows.push_back(record);
}

wxString CShowVersionsDialog::ReportText() const
{
    const CSettings& settings = GetSettings();
    wxString report = "Version information\r\n\r\n";
    report += wxString::Format("%21s: %s\r\n", "Product name", settings.ReadSettingString("kestrova.product.name", ""));
    report += wxString::Format("%21s: %s\r\n\r\n", "Product version",
                               settings.ReadSettingString("kestrova.product.version", ""));
    // The columns the list shows: the 32-bit one only where some component has a 32-bit file.
    const auto line = [this](const wxString& name, const wxString& version32, const wxString& version64) {
        return m_shows32Bit ? wxString::Format("%21s: %-19s %-19s\r\n", name, version32, version64)
                            : wxString::Format("%21s: %-19s\r\n", name, version64);
    };
    report += line("File Name", "File Version 32-bit", "File Version 64-bit");
    for (const ComponentVersionRow& row : m_rows)
        report += line(row.fileName, row.result32, row.result64);
    const wxString system = OperatingSystemText();
    if (!system.empty())
        report += wxString::Format("\r\n     Operating system: %s\r\n", system);
    return report;
}

void CShowVersionsDialog::SaveVersionReport(wxCommandEvent&)
{
    wxFileDialog chooser(this, _("Save Version Information"), ChooserFolder(wxString()), wxString(), FileChooserWildcard({{_("Text Files"), "*.txt"}}),
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
    wxString path;
    if (chooser.ShowModal() != wxID_OK || !ChosenSavePath(chooser, path))
        return;
    // A report cut short by a full disk must not pass for a saved one.
    const SaveOutcome saved = SaveWholeFile(path, ReportText().utf8_string(), platform::kOrdinaryFileMode);
    if (!saved) {
        CMessageDialog box(this, _("Error"), SaveFailureText(saved, path), wxOK | wxICON_ERROR);
        box.ShowModal();
    }
}

void RegisterVersionsReport(CFeatureRegistry& registry)
{
    registry.AddCommand(ID_CMD_VERSIONS, [](CMainWindow& window) {
        CShowVersionsDialog dialog(&window);
        window.ShowCommandDialog(dialog);
    });
}
