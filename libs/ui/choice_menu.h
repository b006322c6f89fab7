#pragma once
// The type-to-choose menu: a window that reads its numbered options out, takes a typed line
// (a number, a few letters, "!", "$", "@" or a cancel word) and narrows itself when several
// options fit. The decisions come from core/input/choice_matcher.h; this is only the window.
//
// fancy_menu may be called from any thread and blocks until the player has answered. The
// window itself lives on the interface thread, modal in a nested event loop.

#include <wx/frame.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/input/choice_matcher.h"

class wxButton;
class wxGUIEventLoop;
class wxKeyEvent;
class wxListBox;
class wxTextCtrl;
class wxWindowDisabler;
class wxEventLoopActivator;

namespace quorinth::ui {

// How the menu speaks and sounds. The default goes to the application's speech and sound entry
// points; a test build may route it elsewhere. Called on the interface thread.
struct ChoiceMenuFeedback {
  std::function<void(const std::string& text)> announce;  // spoken at once, not shown
  std::function<void()> interrupt_speech;
  std::function<void(const std::string& sound)> play_sound;
};
ChoiceMenuFeedback app_choice_feedback();

struct ChoiceResult {
  std::string value;
  std::size_t position = 0;  // 1-based in the list first given, also after narrowing
};

// Parent that means "the application's top window, when there is one".
struct TopWindowParent {};
inline constexpr TopWindowParent kTopWindowParent{};

// A null parent means none. Nothing when the player cancelled. A failure while the window runs
// for another thread is raised again in that thread.
std::optional<ChoiceResult> fancy_menu(wxWindow* parent, const std::vector<std::string>& options,
                                       std::string prompt_line = std::string(DEFAULT_CHOICE_PROMPT),
                                       bool announce_all_on_open = true, bool enable_fuzzy = true);
std::optional<ChoiceResult> fancy_menu(TopWindowParent parent,
                                       const std::vector<std::string>& options,
                                       std::string prompt_line = std::string(DEFAULT_CHOICE_PROMPT),
                                       bool announce_all_on_open = true, bool enable_fuzzy = true);
std::optional<ChoiceResult> fancy_menu(wxWindow* parent, const std::vector<std::string>& options,
                                       const ChoiceMenuOptions& menu_options,
                                       ChoiceMenuFeedback feedback);

class ChoiceInputFrame : public wxFrame {
 public:
  ChoiceInputFrame(wxWindow* parent, const std::vector<std::string>& options,
                   const ChoiceMenuOptions& menu_options, ChoiceMenuFeedback feedback);
  ~ChoiceInputFrame() override;

  // Shows the window and waits in a nested loop until the player answers; then destroys it.
  // Interface thread only; call once.
  std::optional<ChoiceResult> run_modal();

  std::optional<ChoiceResult> result;

 private:
  void on_shown();
  void on_char_hook(wxKeyEvent& event);
  void on_list_key_down(wxKeyEvent& event);
  void on_list_char(wxKeyEvent& event);
  bool handle_menu_key(wxKeyEvent& event);
  void move_selection(int step);
  void accept_input();
  void cancel(bool with_sound);
  void apply_narrowing(const std::vector<ChoiceEntry>& entries);
  void rebuild_list();
  void speak(const std::string& text);
  void sound(const std::string& name);
  void focus_input_later(bool select_all);
  void end_loop();
  std::vector<ChoiceEntry> current_entries() const;

  wxWindow* parent_;
  std::vector<std::string> options_;  // as first given; results are taken from here
  ChoiceMenuFeedback feedback_;

  std::vector<std::string> _values;
  std::vector<std::size_t> _original_indices;
  std::vector<std::string> _displays;
  std::vector<std::string> _menu_lines;
  std::string _prompt_line;
  bool _announce_all_on_open = true;
  bool _enable_fuzzy = true;
  int _selected_row0 = 0;

  wxListBox* list_ = nullptr;
  wxTextCtrl* input_ = nullptr;
  bool opened_ = false;
  bool finished_ = false;

  // Owned by run_modal for exactly as long as the window waits; dropped when the loop ends.
  wxWindowDisabler* disabler_ = nullptr;
  wxGUIEventLoop* loop_ = nullptr;
  wxEventLoopActivator* activator_ = nullptr;
};

}  // namespace quorinth::ui
