#pragma once

// The page logic of a wizard: after every page that was not cancelled, the runner asks it
// which page comes next.
class IWizardProcedure {
public:
    virtual ~IWizardProcedure() = default;

    // Returns the id of the page to show next, or -1 to end the wizard successfully.
    // forward is true when the page was left with its forward button; data is what the
    // page was registered with.
    virtual int NextPage(int currentPageId, bool forward, void* data) = 0;
};
