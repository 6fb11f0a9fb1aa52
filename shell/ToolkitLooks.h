#pragma once

// What the theme draws of the toolkit's controls, where it alone misleads the user; below what the
// window classes offer.

// The theme draws a slider's value in a faded colour, as it draws a disabled control's texts: the
// value of an enabled slider looked greyed. From this call on, for the whole program, an enabled
// slider's value is drawn in the colour of the slider's own texts; a disabled one's stays faded.
// False when the running toolkit has no styles to change.
bool DrawSliderValuesAsText();

// Shows where the keys are in a top-level window at once, as the toolkit shows it only once a key
// has been pressed in the window: until then a slider or a check box that has the keys looks like
// every other control. False, doing nothing, for anything that is not a top-level window of the
// toolkit.
bool ShowKeyboardFocus(void* nativeWindow);
