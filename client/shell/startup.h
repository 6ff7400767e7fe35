#pragma once
// The part of start-up that belongs to the shell: the hidden main window, the login dialog, and then the
// main loop or the end.

// Creates the main window (hidden; its welcome page sends its request at once), runs the login dialog and,
// when the user signed in, the main loop. Gives the exit code: 0 when the dialog was closed without login
// or the program is terminating; the main window is then never shown.
int RunShell();
