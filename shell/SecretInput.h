#pragma once

// Tells the desktop's input methods and on-screen keyboards that a native text entry takes a
// secret: no prediction, no learning of what is typed, no suggestions. This takes the place of
// switching away from input-method keyboard layouts while a PIN is typed. Returns false when the
// widget is not a text entry of the running toolkit.
bool MarkSecretInput(void* nativeEntry);
