/*
 * Runs a store scan on a worker thread behind a busy box, and brings its records and its error
 * back to the caller's thread. The worker fills a shared holder rather than the caller's sink,
 * because the caller may stop waiting while the worker still runs. Only after the wait has
 * finished are the records moved into the sink.
 */
#include "certs/DigitalIDScan.h"

#include <memory>
#include <string>
#include <vector>

#include <wx/intl.h>

#include "certs/DigitalID.h"
#include "platform/CertError.h"
#include "shell/BusyBox.h"
#include "shell/EventLoopWait.h"
#include "shell/MessageHelpers.h"

namespace {

// Holds what the scan builds until the GUI thread takes it.
class CScannedDigitalIDs : public IDigitalIDSink {
public:
    void AddDigitalID(std::unique_ptr<CDigitalID> record) override { records.push_back(std::move(record)); }
    std::vector<std::unique_ptr<CDigitalID>> records;
    // Why the scan failed, in the store's words, taken on the scan's own thread.
    uint32_t error = 0;
    std::string reason;
};

}  // namespace

std::optional<bool> ScanDigitalIDsOffGuiThread(wxWindow* owner, const wxString& text,
                                               std::function<bool(IDigitalIDSink&)> scan, IDigitalIDSink& sink,
                                               wxString& failure)
{
    // Shared with the thread, which a cut-short wait leaves behind.
    auto scanned = std::make_shared<CScannedDigitalIDs>();
    std::optional<CK_RV> rv;
    {
        const CBusyBox busy(owner, text, ModuleCallKind::MayBeGivenUp);
        rv = CallModuleOffGuiThread(
            [scanned, scan = std::move(scan)] {
                // The last error is cleared first, so a failure reports what this scan set and not
                // an earlier call on the thread.
                platform::SetLastCertError(0);
                if (scan(*scanned))
                    return CKR_OK;
                scanned->error = platform::GetLastCertError();
                scanned->reason = platform::GetLastCertErrorReason();
                return CKR_GENERAL_ERROR;
            },
            ModuleCallKind::MayBeGivenUp);
    }
    // When the wait was cut short, this returns before touching the holder; the thread keeps its
    // own reference to it.
    if (!rv)
        return std::nullopt;
    for (std::unique_ptr<CDigitalID>& record : scanned->records)
        sink.AddDigitalID(std::move(record));
    // The failure text is built whatever the result. With no reason text, the error code is
    // described by CryptoErrorText.
    const wxString why = scanned->reason.empty() ? CryptoErrorText(scanned->error, 0, 0)
                                                 : wxString::FromUTF8(scanned->reason);
    failure = wxString::Format(_("Failed to enumerate the Digital IDs: %s"), why);
    return *rv == CKR_OK;
}
