#pragma once

// Top-level windows of the running toolkit, below what the window classes offer.

// Lays a top-level window that is not yet on the X server out at the size it will be shown at.
// Under a window manager that reports its frame sizes, the toolkit's first show of a window makes
// it on the server at a placeholder size of a few pixels and then lays the whole window out at
// that size: menus and scroll bars are given negative room, and the toolkit complains on standard
// error. Laid out beforehand, the window is made at its own size. Returns false, doing nothing,
// for a window already on the server or one that is not a top-level window of the toolkit.
bool LayOutBeforeFirstShow(void* nativeWindow);

// Makes a top-level window on the X server without showing it. The toolkit gives a control its
// own font and the theme's room around it only then, so a window measured before is some pixels
// short wherever a field has a font of its own. A window already on the server when it is first
// shown is also shown at once, where it was placed (see CShownInPlace). Returns false, doing
// nothing, for a window already on the server or one that is not a top-level window of the toolkit.
bool RealiseHidden(void* nativeWindow);

// Whether a window manager runs that tells a window the sizes of its frame before it shows it
// (_NET_REQUEST_FRAME_EXTENTS): the toolkit then holds the first show of a window whose kind of
// frame it has no sizes for until the manager has told them.
bool WindowManagerTellsFrames();

// Where the window manager's frame of a top-level window that is on screen lies, as the X server
// has it: the place that moving the window asks for. The toolkit's own idea of a window's place
// follows the window manager's reports through frame sizes it guesses and keeps per kind of
// window, and a wrong guess makes it the place of the area inside the frame. Returns false,
// doing nothing, for a window not on screen or one that is not a top-level window of the toolkit.
bool FramePosition(void* nativeWindow, int& x, int& y);

// Takes a pop-up menu that is on screen away, as a click beside it does: the loop in which the
// toolkit waits for the user's choice then ends. Returns false, doing nothing, for anything
// that is not a menu of the toolkit.
bool ClosePopupMenu(void* nativeMenu);
