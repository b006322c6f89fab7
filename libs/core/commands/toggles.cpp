/*
 * Flips the player's on/off values and steps the two numeric sound settings, speaking each result.
 * Every on/off command hands run() a small record: the value's name, where it is kept and a text
 * for either state. run() reads the present state, stores the opposite, announces it and then
 * saves it as the record says. The volume and buffer commands hold numbers, so they write the
 * settings themselves but keep the same order of store, speak, save. All of them work on the one
 * client state that the host hands out.
 */
#include "core/commands/toggles.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "core/logs/error_log.h"
#include "core/storage/settings.h"

namespace quorinth {
namespace {

// Picks both the write and the save in run(): setting goes into state.settings and save_settings,
// session through set_value and save_session, not_saved through set_value with no save after it.
enum class Store { setting, session, not_saved };

// The views do not own their text; the commands below pass string literals, which outlive the
// call.
struct Toggle {
  std::string_view value;
  Store store;
  // Spoken when the value has just become true, even where true means that something stops
  // happening.
  std::string_view text_on;
  std::string_view text_off;
};

bool current(const ClientState& state, const Toggle& toggle) {
  if (toggle.value == "fast_reader") {
    // Only a real true is on: a hand-edited 1 or "yes" must not keep the faster path on.
    const auto v = state.value(toggle.value);
    // The type is tested first because get<bool> throws on a JSON value of another type.
    return v.is_boolean() && v.get<bool>();
  }
  return client_flag(state, toggle.value);
}

void run(CommandHost& host, const Toggle& toggle) {
  auto& state = host.state();
  // Read before anything is written. A "fast_reader" stored as 1 counts as off here, so the first
  // press turns it into a real true.
  const bool on = !current(state, toggle);
  if (toggle.store == Store::setting) {
    state.settings[std::string(toggle.value)] = on;
  } else {
    state.set_value(toggle.value, on);
  }
  // Speaking comes before saving, so a save that throws cannot swallow the announcement.
  host.announce_to_screen_reader(std::string(on ? toggle.text_on : toggle.text_off), 1);
  if (toggle.store == Store::setting) host.save_settings(toggle.value);
  if (toggle.store == Store::session) host.save_session(toggle.value);
}

// Only the sign of direction matters; the size of the step comes from the player's setting, read
// anew on each press.
void step_volume(CommandHost& host, int direction) {
  auto& state = host.state();
  const double step = client_flag(state, "fine_volume_steps") ? 0.05 : 0.1;
  const auto stored = state.value("sound_volume");
  // A missing or non-numeric volume starts from the default, so the step still has a number to
  // work on.
  const double volume =
      stored.is_number() ? stored.get<double>() : DEFAULT_SETTINGS["sound_volume"].get<double>();
  // The limit cuts a step short instead of refusing it: 0.95 + 0.1 gives 1.0, and 0.05 - 0.1 gives
  // 0.0.
  const double next = direction > 0 ? std::min(1.0, volume + step) : std::max(0.0, volume - step);
  state.settings["sound_volume"] = next;
  // Rounds because tenths are not exact in binary: ten steps of 0.1 up from 0 add up to just under
  // 1.0, which cutting off would announce as 99%.
  const long percent = std::lrint(next * 100.0);
  host.announce_to_screen_reader("Sound is now " + std::to_string(percent) + "%", 1);
  host.save_settings("sound_volume");
}

}  // namespace

void SoundsToggle(CommandHost& host) {
  run(host, {"sound_status", Store::setting, "Sound is now on", "Sound is now off"});
}

void SocialToggle(CommandHost& host) {
  run(host,
      {"social_status", Store::setting, "Social sounds are now on", "Social sounds are now off"});
}

void RoundtimeToggle(CommandHost& host) {
  run(host, {"roundtime_status", Store::setting, "Roundtime sound is now on",
             "Roundtime sound is now off"});
}

void FineVolumeStepsToggle(CommandHost& host) {
  // The percentages in these texts must match the 0.05 and 0.1 in step_volume, which picks up the
  // new value at the next press.
  run(host, {"fine_volume_steps", Store::setting, "Main volume step is now 5 percent.",
             "Main volume step is now 10 percent."});
}

// True means the gag is on, so speech is held back while this value is set.
void SpeechToggle(CommandHost& host) {
  run(host, {"speech_status", Store::not_saved, "Speech gag is now on", "Speech gag is now off"});
}

void FastSRToggle(CommandHost& host) {
  run(host, {"fast_reader", Store::setting,
             "Faster screen reader support is now on. While on, longer chunks may read funny, "
             "but the text will parse much faster.",
             "Faster screen reader support is now off. While on, longer chunks may read funny, "
             "but the text will parse much faster."});
}

void CommandsToggle(CommandHost& host) {
  run(host, {"command_status", Store::setting, "Commands will now show up in the output window.",
             "Commands will no longer show up in the output window."});
}

void BlankLineToggle(CommandHost& host) {
  run(host, {"blanklines_status", Store::setting, "Blank lines in the output window are now shown",
             "Blank lines in the output window are now hidden"});
}

void handle_autoupdate(CommandHost& host) {
  run(host, {"auto_update", Store::setting, "Auto updating is now on", "Auto updating is now off"});
}

// The one toggle kept with the session, so it is saved by save_session and not with the settings.
void toggle_auto_login(CommandHost& host) {
  run(host, {"auto_login", Store::session, "Auto login is now on", "Auto login is now off"});
}

void LocalEdit(CommandHost& host) {
  run(host, {"local_edit", Store::setting, "Local editing is now on", "Local editing is now off"});
}

void LocalEditPrompt(CommandHost& host) {
  run(host, {"local_edit_prompt", Store::setting, "Local editing confirmation is now on",
             "Local editing confirmation is now off"});
}

void AutoReconnection(CommandHost& host) {
  run(host, {"auto_reconnect", Store::setting, "Auto reconnection is now on",
             "Auto reconnection is now off"});
}

// True stands for not scrolling, which is why the text for on is the negative one.
void toggle_output_scroll(CommandHost& host) {
  run(host, {"no_focus", Store::setting,
             "Output window will now not scroll when you're in the output window and not focused "
             "on the client window.",
             "Output window will now Scroll when you're in the output window and not focused on "
             "the client window."});
}

void toggle_scroll_lock(CommandHost& host) {
  run(host, {"scroll_lock", Store::not_saved, "Scroll lock enabled", "Scroll lock disabled"});
}

// As with "no_focus", true turns the scrolling off, the reverse of what the value's name suggests.
void ToggleInputScroll(CommandHost& host) {
  run(host, {"input_scrolling", Store::setting,
             "Using TAB or ALT+TAB to switch between output and input, or between windows will "
             "not scroll you to the bottom of the input window.",
             "Using TAB or ALT+TAB to switch between output and input, or between windows will "
             "now scroll you to the bottom of the input window."});
}

void ToggleLogTimestamps(CommandHost& host) {
  run(host, {"log_timestamp", Store::setting, "Logs will now have timestamps.",
             "Logs will not have timestamps."});
}

void VolUp(CommandHost& host) { step_volume(host, +1); }
void VolDown(CommandHost& host) { step_volume(host, -1); }

void BufferSettings(CommandHost& host) {
  auto& state = host.state();
  const auto current = state.value("buffer_value");
  // Compared as a double so that 128 and 128.0 both match. A missing or non-numeric value is not
  // small, so the first press then chooses 128.
  const bool small = current.is_number() && current.get<double>() == 128.0;
  if (small) {
    state.settings["buffer_value"] = 512;
    host.announce_to_screen_reader("Sound buffer size is now a more safe 512.", 1);
  } else {
    state.settings["buffer_value"] = 128;
    host.announce_to_screen_reader(
        "The sound buffer size is now 128. This is much heavier, and could make sounds crackle "
        "or lag if your computers CPU isn't fast enough. Press this command again to toggle back "
        "to 512.",
        1);
  }
  // Saved before the mixer is touched, so a failed restart cannot lose the choice.
  host.save_settings("buffer_value");
  // The saved size stays chosen even when the mixer cannot take it now; the menus must still
  // show it.
  try {
    host.restart_mixer();
  } catch (const std::exception& e) {
    // The failure is logged and goes no further, so the menus below are rebuilt either way.
    log_client_error(std::string("Failed to restart the mixer: ") + e.what(), "BufferSettings");
  }
  host.rebuild_menus();
}

}  // namespace quorinth
