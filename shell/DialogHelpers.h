#pragma once

class wxDialog;

// Makes the close box and the Escape key end the dialog's modal loop with wxID_CANCEL even when
// it has no Cancel button (the toolkit would press its OK button instead): closing is never a yes.
void CancelOnCloseAndEscape(wxDialog& dialog);
