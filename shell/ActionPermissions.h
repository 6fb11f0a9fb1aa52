#pragma once

// The machine-wide switches that decide which menus and commands the main window creates
// and which buttons the digital IDs and token objects dialogs show. Read once when the main
// window is built; dialogs get a copy.
struct ActionPermissions {
    bool changePin = true;
    bool changeSignaturePin = true;
    bool changePuk = true;
    bool deleteDigitalId = true;
    bool digitalIdsMenu = true;
    bool importCertificates = true;
    bool importDigitalId = true;
    bool initialiseToken = true;
    bool checkExpiry = true;
    bool showDigitalIds = true;
    bool tokenMenu = true;
    bool unlockPin = true;
    bool transfer = true;
    bool copyToSystemStore = false;
    bool importChain = true;
    bool showTokenInfo = true;
    bool cleanCertificateCache = true;
    bool deleteObjects = true;
    bool saveObjects = true;
    bool editLabel = true;
    bool showObjects = true;
    bool queryUnknownToken = true;
    bool enrolFingerprints = true;
    bool tasksMenu = true;
    bool manageTasks = true;
    bool optionsMenu = true;
    bool terminalSettings = true;
    bool integrationMenu = true;
    bool installFirefox = true;
    bool installEntrust = true;
    bool changePinTimeout = true;
};

// Reads every switch through the settings table, each with its own default. The Tasks menu
// and its command also need the task library's file name to be configured.
ActionPermissions ReadActionPermissions();
