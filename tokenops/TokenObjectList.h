#pragma once

#include <vector>

#include <wx/listctrl.h>

#include "tokenops/TokenObjectRecord.h"

// The token objects dialog's list. It holds the records, one per row in row order, and draws
// only the rows on screen, from the records, when they are painted: a token of ten thousand
// objects costs the GUI thread no more than one of a hundred, whether shown or taken away. In
// place of the rows it can show the one row that says the slot has no token.
class CTokenObjectList : public wxListCtrl {
public:
    CTokenObjectList(wxWindow* parent, wxWindowID id, const wxSize& size);

    // Rows for the records after the ones listed; the records are taken from the caller.
    void AppendRecords(std::vector<TokenObjectRecord>& records);
    // No rows, no selection.
    void RemoveAllRows();
    // The no-token row alone, saying text.
    void ShowNoToken(const wxString& text);
    // The row's record; null for a row that shows none (the no-token row) or none at all.
    const TokenObjectRecord* Record(long row) const;
    void SetRecordLabel(long row, const wxString& label);

private:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;

    std::vector<TokenObjectRecord> m_records;
    bool m_noToken = false;
    wxString m_noTokenText;
};
