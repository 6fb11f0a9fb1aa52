#include "certs/DigitalIDScan.h"

#include <memory>
#include <vector>

#include "certs/DigitalID.h"
#include "shell/BusyBox.h"
#include "shell/EventLoopWait.h"

namespace {

// Holds what the scan builds until the GUI thread takes it.
class CScannedDigitalIDs : public IDigitalIDSink {
public:
    void AddDigitalID(std::unique_ptr<CDigitalID> record) override { records.push_back(std::move(record)); }
    std::vector<std::unique_ptr<CDigitalID>> records;
};

}  // namespace

std::optional<bool> ScanDigitalIDsOffGuiThread(wxWindow* owner, const wxString& text,
                                               std::function<bool(IDigitalIDSink&)> scan, IDigitalIDSink& sink)
{
    // Shared with the thread, which a cut-short wait leaves behind.
    auto scanned = std::make_shared<CScannedDigitalIDs>();
    std::optional<CK_RV> rv;
    {
        const CBusyBox busy(owner, text, ModuleCallKind::MayBeGivenUp);
        rv = CallModuleOffGuiThread(
            [scanned, scan = std::move(scan)] { return scan(*scanned) ? CKR_OK : CKR_GENERAL_ERROR; },
            ModuleCallKind::MayBeGivenUp);
    }
    if (!rv)
        return std::nullopt;
    for (std::unique_ptr<CDigitalID>& record : scanned->records)
        sink.AddDigitalID(std::move(record));
    return *rv == CKR_OK;
}
