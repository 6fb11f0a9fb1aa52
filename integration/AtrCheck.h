#pragma once

#include <p11-kit/pkcs11.h>

class CMainWindow;

// Compares the ATR of the card in the slot's reader with the system's smart-card list and,
// when no card type matches, shows the unknown-ATR dialog over the window. The dialog is the
// window's modal dialog while it is open, so further token events reach it instead of
// starting a second check; those that come while the ATR is read start none either.
void CheckAtrRegistered(CMainWindow& window, CK_SLOT_ID slot);
