#pragma once
// How the main window presents itself to screen readers: the two text panes carry their names,
// every container around them carries none, so moving through the window announces only the
// panes.

class wxTextCtrl;
class wxWindow;

namespace quorinth::platform {

// Names a text pane for the screen reader ("Output", "Input") and gives it a test handle that
// screen readers do not speak.
void name_text_pane(wxTextCtrl* pane, const char* name, const char* test_id);

// Makes a container silent: no name, no role worth announcing.
void silence_window(wxWindow* window);

// Gives the status bar the role and text a screen reader's "read status bar" command looks for;
// called whenever its fields change.
void describe_status_bar(wxWindow* status_bar, const char* text);

// Presents a labelled box of the sidebar as a group rather than a named panel.
void mark_as_group(wxWindow* box);

}  // namespace quorinth::platform
