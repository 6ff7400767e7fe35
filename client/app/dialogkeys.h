#pragma once
// Esc and Enter never close the program's dialogs nor press their buttons: only the buttons (and the title
// bar's close button) do. A dialog's keyPressEvent passes every key through here first.
class QKeyEvent;

namespace qv {

// Takes Esc, Return and Enter (accepted, nothing else happens) and answers true; false for any other key,
// which the dialog hands on to QDialog::keyPressEvent.
bool SwallowDialogCloseKey(QKeyEvent* ev);

} // namespace qv
