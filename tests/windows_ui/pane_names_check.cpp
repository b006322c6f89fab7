// Asks the main window's accessible objects directly what a screen reader would be told, for
// systems whose MSAA hands a reader no object to ask (Wine): the main window is built exactly as
// the client builds it, then each pane must be named "Output" or "Input", and every container
// between a pane and the frame must say nothing of itself while leaving its role, value, state
// and children to the control's standard object. Where MSAA does answer in-process, its name is
// checked as well. One line per finding on standard output; exit status 1 on any wrong answer.
#include <wx/access.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>

// After wx, whose own header brings in the system headers in the order they need.
#include <oleacc.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "core/app/client_state.h"
#include "ui/main_window.h"

namespace {

std::string text(const wxString& value) { return value.utf8_string(); }

class CheckApp final : public wxApp {
 public:
  bool OnInit() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "Pane names check", wxDefaultPosition,
                         wxSize(900, 600));
    window_ = std::make_unique<quorinth::ui::MainWindow>(frame_, state_,
                                                         [](const std::vector<std::string>&) {});
    window_->build();
    frame_->Show();
    // After the first events: the native windows exist and answer messages like the client's.
    CallAfter([this] {
      check_pane(window_->output_box(), "Output");
      check_pane(window_->input_box(), "Input");
      for (wxWindow* splitter : {static_cast<wxWindow*>(window_->main_splitter()),
                                 static_cast<wxWindow*>(window_->content_splitter())}) {
        expect(silenced_.count(splitter) == 1, "splitter between the panes and the frame",
               "is among the silenced containers");
      }
      std::printf("%s: %d wrong answer(s), %zu silent container(s)\n",
                  wrong_ == 0 ? "PASSED" : "FAILED", wrong_, silenced_.size());
      std::fflush(stdout);
      frame_->Destroy();
    });
    return true;
  }

  int OnRun() override {
    const int status = wxApp::OnRun();
    return wrong_ != 0 ? 1 : status;
  }

 private:
  void expect(bool right, const std::string& what, const std::string& detail) {
    std::printf("%s|%s|%s\n", right ? "ok" : "wrong", what.c_str(), detail.c_str());
    if (!right) ++wrong_;
  }

  // What the object must leave to the control's own standard object, so an edit control still
  // reads as an edit control and a panel still lists its children.
  void expect_deferred(wxAccessible* accessible, const std::string& what) {
    wxAccRole role = wxROLE_NONE;
    wxString value;
    long state = 0;
    int children = 0;
    wxAccessible* child = nullptr;
    expect(accessible->GetRole(wxACC_SELF, &role) == wxACC_NOT_IMPLEMENTED, what,
           "role left to the standard object");
    expect(accessible->GetValue(wxACC_SELF, &value) == wxACC_NOT_IMPLEMENTED, what,
           "value left to the standard object");
    expect(accessible->GetState(wxACC_SELF, &state) == wxACC_NOT_IMPLEMENTED, what,
           "state left to the standard object");
    expect(accessible->GetChildCount(&children) == wxACC_NOT_IMPLEMENTED, what,
           "child count left to the standard object");
    expect(accessible->GetChild(1, &child) == wxACC_NOT_IMPLEMENTED, what,
           "children left to the standard object");
    wxString name;
    expect(accessible->GetName(1, &name) == wxACC_NOT_IMPLEMENTED, what,
           "a child's name left to the standard object");
  }

  void check_pane(wxTextCtrl* pane, const std::string& expected) {
    const std::string what = "pane " + expected;
    wxAccessible* accessible = pane->GetAccessible();
    expect(accessible != nullptr, what, "has an accessible object of its own");
    if (accessible == nullptr) return;
    wxString name;
    const bool named = accessible->GetName(wxACC_SELF, &name) == wxACC_OK;
    expect(named && text(name) == expected, what, "name \"" + text(name) + "\"");
    expect(text(pane->GetName()) == expected, what, "window name \"" + text(pane->GetName()) + "\"");
    wxString description;
    expect(accessible->GetDescription(wxACC_SELF, &description) == wxACC_NOT_IMPLEMENTED, what,
           "description left to the standard object");
    expect_deferred(accessible, what);
    check_through_msaa(pane, expected, what);

    int depth = 0;
    for (wxWindow* up = pane->GetParent(); up != nullptr && !up->IsTopLevel();
         up = up->GetParent()) {
      const std::string between = what + " container " + std::to_string(++depth) + " (" +
                                  text(up->GetClassInfo()->GetClassName()) + ")";
      check_silent(up, between);
    }
    expect(depth > 0, what, "lies inside containers below the frame");
  }

  void check_silent(wxWindow* window, const std::string& what) {
    wxAccessible* accessible = window->GetAccessible();
    expect(accessible != nullptr, what, "has an accessible object of its own");
    if (accessible == nullptr) return;
    // A status other than OK would send the reader to the standard object, which names a panel
    // after its window text.
    wxString name = "unset", description = "unset", help = "unset";
    const bool named = accessible->GetName(wxACC_SELF, &name) == wxACC_OK;
    expect(named && name.empty(), what, "name \"" + text(name) + "\"");
    const bool described = accessible->GetDescription(wxACC_SELF, &description) == wxACC_OK;
    expect(described && description.empty(), what, "description \"" + text(description) + "\"");
    const bool helped = accessible->GetHelpText(wxACC_SELF, &help) == wxACC_OK;
    expect(helped && help.empty(), what, "help \"" + text(help) + "\"");
    expect_deferred(accessible, what);
    check_through_msaa(window, "", what);
    silenced_.insert(window);
  }

  // The same question through MSAA inside this process, which some systems answer even where
  // they hand other processes nothing.
  void check_through_msaa(wxWindow* window, const std::string& expected,
                          const std::string& what) {
    IAccessible* accessible = nullptr;
    const HRESULT hr = AccessibleObjectFromWindow(
        static_cast<HWND>(window->GetHWND()), static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
        reinterpret_cast<void**>(&accessible));
    if (FAILED(hr) || accessible == nullptr) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
      std::printf("msaa|%s|no accessible object from this system (%s); not checked\n",
                  what.c_str(), code);
      return;
    }
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::string got;
    if (accessible->get_accName(self, &name) == S_OK && name != nullptr) {
      got = text(wxString(name));
    }
    SysFreeString(name);
    accessible->Release();
    expect(got == expected, what, "name through MSAA \"" + got + "\"");
  }

  quorinth::ClientState state_;
  wxFrame* frame_ = nullptr;
  std::unique_ptr<quorinth::ui::MainWindow> window_;
  std::set<wxWindow*> silenced_;
  int wrong_ = 0;
};

}  // namespace

wxIMPLEMENT_APP_CONSOLE(CheckApp);
