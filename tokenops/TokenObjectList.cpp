/*
 * A virtual report list whose rows are drawn on demand from a vector of records. wxListCtrl asks
 * OnGetItemText and OnGetItemImage only for visible rows, and the item count set after each change
 * tells it how many rows exist. A no-token flag replaces the records with a single placeholder
 * row. Appending records or removing all rows clears that flag.
 */
#include "tokenops/TokenObjectList.h"

#include <wx/intl.h>

#include "tokenops/TokenObjectRules.h"

namespace {

// Image index of the no-token row. KindImage never gives it for a kind, because KindImage maps
// KIND_OTHER to KIND_DATA.
constexpr int kNoTokenImage = 5;

enum Column : long {
    COLUMN_TYPE = 0,
    COLUMN_LABEL = 1,
    COLUMN_PRIVATE = 2,
};

}  // namespace

CTokenObjectList::CTokenObjectList(wxWindow* parent, wxWindowID id, const wxSize& size)
    : wxListCtrl(parent, id, wxDefaultPosition, size,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_NO_SORT_HEADER | wxBORDER_SIMPLE)
{
}

void CTokenObjectList::AppendRecords(std::vector<TokenObjectRecord>& records)
{
    // The placeholder must go before real records are added; otherwise OnGetItemText would keep
    // answering every row with the no-token text.
    if (m_noToken)
        RemoveAllRows();
    // Handed over whole when the list has none yet: copying every record would only add time.
    if (m_records.empty())
        m_records.swap(records);
    else
        m_records.insert(m_records.end(), records.begin(), records.end());
    SetItemCount(static_cast<long>(m_records.size()));
    Refresh();
}

void CTokenObjectList::RemoveAllRows()
{
    m_records.clear();
    m_noToken = false;
    DeleteAllItems();
    Refresh();
}

// RemoveAllRows clears the flag, so the flag is set again after it, and the count of 1 makes the
// list ask for exactly one row.
void CTokenObjectList::ShowNoToken(const wxString& text)
{
    RemoveAllRows();
    m_noToken = true;
    m_noTokenText = text;
    SetItemCount(1);
}

const TokenObjectRecord* CTokenObjectList::Record(long row) const
{
    // Row indexes outside the records give null, so in no-token mode row 0 gives null because
    // m_records is empty there.
    if (row < 0 || static_cast<size_t>(row) >= m_records.size())
        return nullptr;
    return &m_records[static_cast<size_t>(row)];
}

void CTokenObjectList::SetRecordLabel(long row, const wxString& label)
{
    // A row without a record is ignored; otherwise RefreshItem repaints just that one row.
    if (!Record(row))
        return;
    m_records[static_cast<size_t>(row)].label = label;
    RefreshItem(row);
}

wxString CTokenObjectList::OnGetItemText(long item, long column) const
{
    if (m_noToken) {
        if (column == COLUMN_TYPE)
            return "no token";
        return column == COLUMN_LABEL ? m_noTokenText : wxString();
    }
    const TokenObjectRecord* record = Record(item);
    if (!record)
        return wxString();
    switch (column) {
    case COLUMN_TYPE:
        return KindText(record->kind);
    case COLUMN_LABEL:
        return record->label;
    // The default case serves COLUMN_PRIVATE and any other column.
    default:
        return record->isPrivate ? _("Yes") : _("No");
    }
}

int CTokenObjectList::OnGetItemImage(long item) const
{
    if (m_noToken)
        return kNoTokenImage;
    const TokenObjectRecord* record = Record(item);
    return record ? KindImage(record->kind) : -1;
}
