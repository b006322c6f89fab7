#pragma once
// How the client's windows present themselves to screen readers: the two text panes and every
// dialog control carry their names, every container around them carries none, so moving
// through a window announces only what the player can use.

class wxFrame;
class wxListBox;
class wxTextCtrl;
class wxWindow;

namespace quorinth::platform {

// Names a text pane for the screen reader ("Output", "Input") and gives it a test handle that
// screen readers do not speak.
void name_text_pane(wxTextCtrl* pane, const char* name, const char* test_id);

// Names a dialog control (text field, list, combo box, check box) for the screen reader, where
// the toolkit would otherwise leave it unnamed or named by a neighbouring label only, and gives
// it a test handle that screen readers do not speak.
void name_control(wxWindow* control, const char* name, const char* test_id);

// Gives a control a description the screen reader reads after its name, role and value: the
// place for a hint, which inside an empty field would be read as if it were the field's value.
void describe_control(wxWindow* control, const char* description);

// Makes a container silent: no name, no role worth announcing.
void silence_window(wxWindow* window);

// Gives the status bar the role and text a screen reader's "read status bar" command looks for;
// called whenever its fields change.
void describe_status_bar(wxWindow* status_bar, const char* text);

// Makes every message box the toolkit shows from now on carry its window title as its spoken
// name (some toolkits name them after their icon, "Error", and the title is never heard), and
// keeps its text out of the Tab order: the screen reader reads it when the box opens.
// Interface thread, once at start-up.
void name_message_boxes_by_title();

// Selects a row of a list and makes it the list's current row, so that the screen reader
// follows the move and reads the row, as it does when the player moves with the arrows.
void select_list_row(wxListBox* list, int row);

// Makes controls added to or removed from a window after it is shown reach a screen reader
// that already watches it; some toolkits attach the client's controls without telling it.
// Interface thread, once at start-up, before the first window is shown.
void report_child_changes();

// Tells a screen reader that already watches the frame about a bar the toolkit has just put on
// it (the status bar, made once the window is up): some toolkits pack it there silently, and a
// reader that had read the frame before then searches for it in vain.
void report_attached_bar(wxWindow* bar);

// Opens the frame's menu bar when Alt is pressed and released on its own, as on Windows, where
// the toolkit's own menu key and the Alt+letter keys are all taken by the client's shortcuts.
void open_menu_bar_on_lone_alt(wxFrame* frame);

// Presents a labelled box of the sidebar as a group rather than a named panel.
void mark_as_group(wxWindow* box);

// Makes the output pane the element that the client's speech is raised on as notifications,
// where the system's screen readers take speech that way (UI Automation on Windows). Interface
// thread, once the pane exists.
void carry_speech_notifications(wxTextCtrl* output_pane);

}  // namespace quorinth::platform
