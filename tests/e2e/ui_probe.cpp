// A small program that opens one of the client's windows on its own, so end-to-end tests can
// drive it through the accessibility tree where the client has no way in yet (a choice menu
// called from a worker thread, the log-in line dialog). It writes what the window said and
// answered to standard output, one line each:
//   SAY: <announcement>   SOUND: <file>   INTERRUPT   RESULT: <value> | <position>   RESULT: none
//
//   ui_probe menu [--worker] [--prompt TEXT] [--quiet] [--no-fuzzy] OPTION...
//   ui_probe hint MESSAGE CAPTION HINT ERROR   (refuses any text holding "bad")

#include <wx/app.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ui/choice_menu.h"
#include "ui/hint_text_entry_dialog.h"

namespace {

using quorinth::ChoiceMenuOptions;
using quorinth::ui::ChoiceMenuFeedback;
using quorinth::ui::ChoiceResult;

void say(const std::string& line) { std::cout << line << std::endl; }

void print_result(const std::optional<ChoiceResult>& result) {
  if (result) {
    say("RESULT: " + result->value + " | " + std::to_string(result->position));
  } else {
    say("RESULT: none");
  }
}

class ProbeApp final : public wxApp {
 public:
  bool OnInit() override {
    SetExitOnFrameDelete(false);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i].utf8_string());
    if (args.empty()) return false;
    if (args[0] == "menu") return start_menu({args.begin() + 1, args.end()});
    if (args[0] == "hint" && args.size() == 5) {
      CallAfter([this, args] { run_hint(args); });
      return true;
    }
    return false;
  }

  int OnExit() override {
    if (worker_.joinable()) worker_.join();
    return wxApp::OnExit();
  }

 private:
  bool start_menu(std::vector<std::string> args) {
    bool worker = false;
    ChoiceMenuOptions options;
    std::vector<std::string> choices;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--worker") {
        worker = true;
      } else if (args[i] == "--quiet") {
        options.announce_all_on_open = false;
      } else if (args[i] == "--no-fuzzy") {
        options.enable_fuzzy = false;
      } else if (args[i] == "--prompt" && i + 1 < args.size()) {
        options.prompt_line = args[++i];
      } else {
        choices.push_back(args[i]);
      }
    }
    ChoiceMenuFeedback feedback{
        [](const std::string& text) { say("SAY: " + text); },
        [] { say("INTERRUPT"); },
        [](const std::string& sound) { say("SOUND: " + sound); },
    };
    auto run = [this, choices, options, feedback] {
      print_result(quorinth::ui::fancy_menu(nullptr, choices, options, feedback));
      CallAfter([this] { ExitMainLoop(); });
    };
    if (worker) {
      worker_ = std::thread([run] {
        say("WORKER");
        run();
      });
    } else {
      CallAfter(run);
    }
    return true;
  }

  void run_hint(const std::vector<std::string>& args) {
    quorinth::ui::HintTextEntryDialog dialog(
        nullptr, wxString::FromUTF8(args[1]), wxString::FromUTF8(args[2]),
        wxString::FromUTF8(args[3]), wxEmptyString,
        [](const std::string& text) {
          if (text.find("bad") != std::string::npos) throw std::runtime_error("refused");
          return true;
        },
        wxString::FromUTF8(args[4]));
    if (dialog.ShowModal() == wxID_OK) {
      say("RESULT: " + dialog.GetValue().utf8_string());
    } else {
      say("RESULT: none");
    }
    ExitMainLoop();
  }

  std::thread worker_;
};

}  // namespace

wxIMPLEMENT_APP(ProbeApp);
