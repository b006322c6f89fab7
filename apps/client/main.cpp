#include <wx/app.h>

#include <iostream>
#include <string>

#include "core/app/app_layout.h"
#include "core/app/app_paths.h"
#include "core/app/error_hooks.h"
#include "core/app/process.h"
#include "platform/layout_facts.h"
#include "platform/process_facts.h"
#include "platform/stack_trace.h"
#include "ui/client_app.h"

wxIMPLEMENT_APP_NO_MAIN(quorinth::ui::ClientApp);

namespace {

// Only a diagnostic for developers: whether a translated build runs on Apple silicon.
void report_rosetta_status() {
  const auto result = quorinth::run_capture({"sysctl", "-n", "sysctl.proc_translated"});
  if (!result) {
    std::cout << "Unable to determine Rosetta status" << std::endl;
    return;
  }
  auto text = result->output;
  text.erase(0, text.find_first_not_of(" \t\r\n"));
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  const bool translated = result->exit_status == 0 && text == "1";
  std::cout << (translated ? "Running under Rosetta" : "Running natively") << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  quorinth::install_process_facts(quorinth::platform::read_process_facts());
  quorinth::install_layout_facts(
      quorinth::platform::read_layout_facts(quorinth::process_facts().executable));
  // Before anything reads or writes there: the sound player opens with the application object.
  quorinth::prepare_app_directory(quorinth::app_layout());
  std::cout << "Architecture: " << quorinth::process_facts().machine << std::endl;
  report_rosetta_status();
  quorinth::set_stack_trace_provider(quorinth::platform::capture_stack_trace);
  quorinth::install_terminate_hook();
  return wxEntry(argc, argv);
}
