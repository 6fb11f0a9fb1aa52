#include "certs/P12Import/CertificateImportFeatures.h"

#include "certs/CleanCertCacheThread.h"
#include "certs/ImportCertThread.h"
#include "certs/P12Import/ImportP12Dialog.h"
#include "certs/P12Import/ImportP12Thread.h"
#include "shell/FeatureRegistry.h"
#include "shell/MainMenus.h"
#include "shell/MainWindow.h"
#include "shell/SecretText.h"

namespace {

void ImportDigitalId(CMainWindow& window)
{
    CImportP12Thread* worker = nullptr;
    {
        CImportP12Dialog dialog(&window);
        if (window.ShowCommandDialog(dialog) != wxID_OK)
            return;
        wxString password = dialog.GetPassword();
        worker = new CImportP12Thread(&window, window.GetApplication(), window.GetSelectedSlot(),
                                      dialog.GetImportCaCertificates(), dialog.GetUseCustomLabel(),
                                      dialog.GetLabel(), password, dialog.GetFileName());
        // The local copy is wiped once the worker's constructor has been given it.
        WipeText(password);
    }
    window.StartWorker(worker);
}

}  // namespace

void RegisterCertificateImport(CFeatureRegistry& registry)
{
    registry.AddCommand(ID_CMD_IMPORT_DIGITAL_ID, ImportDigitalId);
    registry.AddCommand(ID_CMD_IMPORT_CERTIFICATE, [](CMainWindow& window) {
        // The certificate import takes the slot selected when the command runs; its file is asked
        // for later, from the worker.
        window.StartWorker(new CImportCertThread(&window, window.GetApplication(), window.GetSelectedSlot()));
    });
    registry.AddCommand(ID_CMD_CLEAN_CERTIFICATE_CACHE, [](CMainWindow& window) {
        window.StartWorker(new CCleanCertCacheThread(&window, window.GetApplication()));
    });
}
