#pragma once
// The dress the business dialogs share: "微软雅黑" at a pixel size, the drop shadow, the standard title bar
// and a client area filled with the dialog background. Set the object name and caption first: the title bar
// shows the caption.
class QDialog;
class TMyxTitle;

TMyxTitle* SetupDialogForm(QDialog* form, int fontPixels);
