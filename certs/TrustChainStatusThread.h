#pragma once

class CDigitalID;
class CTokenMonitor;

// Finds out which certificates of a digital ID's chain are on its token and, when the chain
// from the user's stores stops short of a trusted root, extends it with the issuers found on
// the token ("card only" records). Entry runs on the thread of the dialog's wait, on a record of
// its own (CDigitalID::Clone): a wait cut short leaves it to finish alone.
class CTrustChainStatusThread {
public:
    CTrustChainStatusThread(CTokenMonitor* monitor, CDigitalID* record);

    void Entry();

private:
    void ExtendFromToken();

    CTokenMonitor* m_monitor;
    CDigitalID* m_record;
};
