#include "ui/choice_menu.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <algorithm>
#include <future>
#include <stdexcept>

#include "core/app/app_paths.h"
#include "platform/accessibility.h"
#include "ui/client_app.h"
#include "ui/player_font.h"

namespace quorinth::ui {
namespace {

ClientApp* client_app() { return dynamic_cast<ClientApp*>(wxTheApp); }

bool is_mac() { return get_platform_kind().find("mac") != std::string::npos; }

bool is_control_key(int key) {
  // On macOS the Control key has its own code; elsewhere both names are the same key.
  return key == WXK_CONTROL || key == WXK_RAW_CONTROL;
}

bool has_modifier(const wxKeyEvent& event) {
  return (event.GetModifiers() & (wxMOD_ALT | wxMOD_CONTROL | wxMOD_RAW_CONTROL | wxMOD_META)) != 0;
}

using MenuJob = std::function<std::optional<ChoiceResult>()>;

// Runs the job here on the interface thread; from any other thread posts it there and waits.
std::optional<ChoiceResult> run_on_interface_thread(MenuJob job) {
  if (wxThread::IsMain()) return job();
  if (wxTheApp == nullptr) throw std::runtime_error("fancy_menu: no application to show it");
  // The posted call owns the promise: dropped unrun, it releases the waiting thread with a
  // broken-promise error instead of leaving it waiting for ever.
  auto promise = std::make_shared<std::promise<std::optional<ChoiceResult>>>();
  auto answer = promise->get_future();
  wxTheApp->CallAfter([promise, job = std::move(job)] {
    try {
      promise->set_value(job());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return answer.get();
}

std::optional<ChoiceResult> show_menu(wxWindow* parent, const std::vector<std::string>& options,
                                      const ChoiceMenuOptions& menu_options,
                                      ChoiceMenuFeedback feedback) {
  auto* frame = new ChoiceInputFrame(parent, options, menu_options, std::move(feedback));
  return frame->run_modal();
}

ChoiceMenuOptions make_options(std::string prompt_line, bool announce_all_on_open,
                               bool enable_fuzzy) {
  ChoiceMenuOptions menu_options;
  menu_options.prompt_line = std::move(prompt_line);
  menu_options.announce_all_on_open = announce_all_on_open;
  menu_options.enable_fuzzy = enable_fuzzy;
  return menu_options;
}

}  // namespace

ChoiceMenuFeedback app_choice_feedback() {
  return {
      [](const std::string& text) {
        if (auto* app = client_app()) app->announce_to_screen_reader(text, false);
      },
      [] {
        if (auto* app = client_app()) app->interrupt_speech();
      },
      [](const std::string& sound) {
        if (auto* app = client_app()) app->play_sound(sound);
      },
  };
}

std::optional<ChoiceResult> fancy_menu(wxWindow* parent, const std::vector<std::string>& options,
                                       const ChoiceMenuOptions& menu_options,
                                       ChoiceMenuFeedback feedback) {
  return run_on_interface_thread(
      [=] { return show_menu(parent, options, menu_options, feedback); });
}

std::optional<ChoiceResult> fancy_menu(wxWindow* parent, const std::vector<std::string>& options,
                                       std::string prompt_line, bool announce_all_on_open,
                                       bool enable_fuzzy) {
  return fancy_menu(parent, options,
                    make_options(std::move(prompt_line), announce_all_on_open, enable_fuzzy),
                    app_choice_feedback());
}

std::optional<ChoiceResult> fancy_menu(TopWindowParent, const std::vector<std::string>& options,
                                       std::string prompt_line, bool announce_all_on_open,
                                       bool enable_fuzzy) {
  const auto menu_options =
      make_options(std::move(prompt_line), announce_all_on_open, enable_fuzzy);
  // The top window is looked up where it lives, on the interface thread.
  return run_on_interface_thread([=] {
    wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    return show_menu(top, options, menu_options, app_choice_feedback());
  });
}

ChoiceInputFrame::ChoiceInputFrame(wxWindow* parent, const std::vector<std::string>& options,
                                   const ChoiceMenuOptions& menu_options,
                                   ChoiceMenuFeedback feedback)
    // Titled with the prompt, so the screen reader says more than "frame" when it opens.
    : wxFrame(parent, wxID_ANY, wxString::FromUTF8(menu_options.prompt_line), wxDefaultPosition,
              wxDefaultSize, wxDEFAULT_FRAME_STYLE | wxRESIZE_BORDER),
      parent_(parent),
      options_(options),
      feedback_(std::move(feedback)),
      _prompt_line(menu_options.prompt_line),
      _announce_all_on_open(menu_options.announce_all_on_open),
      _enable_fuzzy(menu_options.enable_fuzzy) {
  for (std::size_t i = 0; i < options_.size(); ++i) {
    _values.push_back(options_[i]);
    _original_indices.push_back(i);
    _displays.push_back(options_[i]);
  }
  _menu_lines = choice_menu_lines(current_entries());

  auto* panel = new wxPanel(this);
  platform::silence_window(panel);
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  list_ = new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                        wxLB_SINGLE | wxBORDER_SIMPLE);
  platform::name_control(list_, "Options", "choice_list");
  sizer->Add(list_, 1, wxEXPAND | wxALL, 10);

  input_ = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                          wxTE_PROCESS_ENTER);
  platform::name_control(input_, "Choice", "choice_input");
  sizer->Add(input_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(panel, wxID_OK, "OK");
  auto* cancel_button = new wxButton(panel, wxID_CANCEL, "Cancel");
  buttons->Add(ok, 0);
  buttons->AddSpacer(8);
  buttons->Add(cancel_button, 0);
  sizer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  panel->SetSizer(sizer);

  rebuild_list();

  auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
  frame_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(frame_sizer);
  set_font_everywhere(this, interface_font(player_point_size()));
  // At least 520 by 360 inside the frame, larger when the player's text needs it.
  fit_with_rows(this, list_, static_cast<int>(_menu_lines.size()), wxSize(520, 360));
  if (parent != nullptr) {
    CentreOnParent();
  } else {
    Centre();
  }

  Bind(wxEVT_CHAR_HOOK, &ChoiceInputFrame::on_char_hook, this);
  list_->Bind(wxEVT_KEY_DOWN, &ChoiceInputFrame::on_list_key_down, this);
  list_->Bind(wxEVT_CHAR, &ChoiceInputFrame::on_list_char, this);
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) {
    if (event.GetSelection() != wxNOT_FOUND) _selected_row0 = event.GetSelection();
  });
  input_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { accept_input(); });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { accept_input(); });
  cancel_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel(false); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { end_loop(); });
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    if (event.IsShown()) on_shown();
    event.Skip();
  });
}

ChoiceInputFrame::~ChoiceInputFrame() = default;

std::optional<ChoiceResult> ChoiceInputFrame::run_modal() {
  auto disabler = std::make_unique<wxWindowDisabler>(parent_, this);
  auto loop = std::make_unique<wxGUIEventLoop>();
  auto activator = std::make_unique<wxEventLoopActivator>(loop.get());
  disabler_ = disabler.get();
  loop_ = loop.get();
  activator_ = activator.get();

  Show();
  Raise();
  if (!finished_) loop->Run();

  auto answer = result;
  disabler_ = nullptr;
  loop_ = nullptr;
  activator_ = nullptr;
  activator.reset();
  disabler.reset();
  try {
    if (!IsBeingDeleted()) Destroy();
  } catch (...) {
  }
  return answer;
}

void ChoiceInputFrame::on_shown() {
  if (opened_) return;
  opened_ = true;
  for (const std::string& line : opening_announcements(
           current_entries(), {_prompt_line, _announce_all_on_open, _enable_fuzzy})) {
    speak(line);
  }
  sound(std::string(CHOICE_PROMPT_SOUND));
  focus_input_later(false);
}

bool ChoiceInputFrame::handle_menu_key(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (is_control_key(key)) {
    if (feedback_.interrupt_speech) feedback_.interrupt_speech();
    return true;
  }
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    accept_input();
    return true;
  }
  if ((key == WXK_UP || key == WXK_DOWN) && event.GetModifiers() == wxMOD_NONE) {
    wxWindow* focus = wxWindow::FindFocus();
    if (focus == input_ || focus == list_) {
      move_selection(key == WXK_UP ? -1 : 1);
      return true;
    }
  }
  return false;
}

void ChoiceInputFrame::on_char_hook(wxKeyEvent& event) {
  if (is_mac() && feedback_.interrupt_speech) feedback_.interrupt_speech();
  if (event.GetKeyCode() == WXK_ESCAPE) {
    cancel(false);
    return;
  }
  if (handle_menu_key(event)) return;
  event.Skip();
}

void ChoiceInputFrame::on_list_key_down(wxKeyEvent& event) {
  if (!handle_menu_key(event)) event.Skip();
}

void ChoiceInputFrame::on_list_char(wxKeyEvent& event) {
  if (has_modifier(event)) {
    event.Skip();
    return;
  }
  const int key = event.GetKeyCode();
  const wxChar typed = event.GetUnicodeKey();
  const bool printable = typed != WXK_NONE && typed >= 32 && typed != 127;
  if (key != WXK_BACK && key != WXK_DELETE && !printable) {
    event.Skip();
    return;
  }
  // Focusing an entry may select all of it; the edit belongs at the caret the player left.
  const long point = input_->GetInsertionPoint();
  input_->SetFocus();
  input_->SetInsertionPoint(point);
  if (printable) {
    input_->WriteText(wxString(typed));
    return;
  }
  const long from = key == WXK_BACK ? point - 1 : point;
  if (from >= 0 && from < input_->GetLastPosition()) input_->Remove(from, from + 1);
}

void ChoiceInputFrame::move_selection(int step) {
  const int count = static_cast<int>(list_->GetCount());
  if (count == 0) return;
  int row = list_->GetSelection();
  if (row == wxNOT_FOUND) row = std::clamp(_selected_row0, 0, count - 1);
  row = std::clamp(row + step, 0, count - 1);
  list_->SetFocus();
  platform::select_list_row(list_, row);
  _selected_row0 = row;
}

std::vector<ChoiceEntry> ChoiceInputFrame::current_entries() const {
  std::vector<ChoiceEntry> entries;
  entries.reserve(_displays.size());
  for (std::size_t i = 0; i < _displays.size(); ++i) {
    entries.push_back({_displays[i], _original_indices[i]});
  }
  return entries;
}

void ChoiceInputFrame::accept_input() {
  if (finished_) return;
  const int selected = list_->GetSelection();
  const std::size_t row =
      static_cast<std::size_t>(selected != wxNOT_FOUND ? selected : std::max(_selected_row0, 0));
  const ChoiceOutcome outcome =
      accept_choice_input(current_entries(), input_->GetValue().utf8_string(), row,
                          {_prompt_line, _announce_all_on_open, _enable_fuzzy});
  switch (outcome.kind) {
    case ChoiceOutcomeKind::kChosen:
      result = ChoiceResult{options_[outcome.position - 1], outcome.position};
      end_loop();
      return;
    case ChoiceOutcomeKind::kCancelled:
      if (!outcome.sound.empty()) sound(outcome.sound);
      end_loop();
      return;
    case ChoiceOutcomeKind::kNarrowed:
      apply_narrowing(outcome.entries);
      if (outcome.clear_input) input_->ChangeValue(wxEmptyString);
      break;
    case ChoiceOutcomeKind::kError:
      break;
  }
  if (outcome.ring_bell) wxBell();
  for (const std::string& line : outcome.announcements) speak(line);
  if (!outcome.sound.empty()) sound(outcome.sound);
  if (outcome.focus_input) focus_input_later(outcome.select_input_text);
}

void ChoiceInputFrame::cancel(bool with_sound) {
  if (finished_) return;
  if (with_sound) sound(std::string(CHOICE_CANCEL_SOUND));
  result.reset();
  end_loop();
}

void ChoiceInputFrame::apply_narrowing(const std::vector<ChoiceEntry>& entries) {
  _values.clear();
  _original_indices.clear();
  _displays.clear();
  for (const ChoiceEntry& entry : entries) {
    _values.push_back(options_[entry.original_index]);
    _original_indices.push_back(entry.original_index);
    _displays.push_back(entry.display);
  }
  _menu_lines = choice_menu_lines(entries);
  rebuild_list();
}

void ChoiceInputFrame::rebuild_list() {
  list_->Clear();
  for (const std::string& line : _menu_lines) list_->Append(wxString::FromUTF8(line));
  _selected_row0 = 0;
  if (!_menu_lines.empty()) list_->SetSelection(0);
}

void ChoiceInputFrame::speak(const std::string& text) {
  if (feedback_.announce) feedback_.announce(text);
}

void ChoiceInputFrame::sound(const std::string& name) {
  if (feedback_.play_sound) feedback_.play_sound(name);
}

void ChoiceInputFrame::focus_input_later(bool select_all) {
  CallAfter([this, select_all] {
    if (finished_) return;
    input_->SetFocus();
    if (select_all) {
      input_->SelectAll();
    } else {
      input_->SetInsertionPointEnd();
    }
  });
}

void ChoiceInputFrame::end_loop() {
  finished_ = true;
  if (loop_ != nullptr && loop_->IsRunning()) loop_->Exit();
  loop_ = nullptr;
  disabler_ = nullptr;
  activator_ = nullptr;
}

}  // namespace quorinth::ui
