/*
 * Runs each on/off command twice against a recording host and checks the spoken text, the flag in
 * the client state and the JSON file on disk after each run. The host keeps spoken lines in said
 * and the mixed sequence of speaking, saving and other effects in events, so a test can check
 * order as well as outcome. Files are read again from the host's own directory, which shows that a
 * value was really written and not just changed in memory. The volume and buffer commands get
 * tests of their own, because they step through numbers instead of flipping a flag.
 */
#include "core/commands/toggles.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/storage/json_file.h"
#include "core/storage/session_file.h"
#include "fake_host.h"

namespace quorinth {
namespace {

using testing::RecordingHost;

// Where a flipped value must end up: settings.json, the file of the current session, or no file at
// all. It selects both the file that is read back and the save event that is expected.
enum class Saved { settings, session, never };

// One row of the table. The value string serves as the state key, the key in the saved file, the
// name in the expected save event and the trace label, so one wrong spelling fails several checks.
struct ToggleCase {
  void (*command)(CommandHost&);
  const char* value;
  Saved saved;
  const char* text_on;
  const char* text_off;
};

// Reads the file anew at each call and drops everything but the parsed object, so a result held
// from before a command doesn't show what that command wrote.
nlohmann::ordered_json file_object(const std::filesystem::path& path) {
  return read_json_object(path).object;
}

TEST(toggles, each_flips_announces_and_saves_under_its_key) {
  const ToggleCase cases[] = {
      {SoundsToggle, "sound_status", Saved::settings, "Sound is now on", "Sound is now off"},
      {SocialToggle, "social_status", Saved::settings, "Social sounds are now on",
       "Social sounds are now off"},
      {RoundtimeToggle, "roundtime_status", Saved::settings, "Roundtime sound is now on",
       "Roundtime sound is now off"},
      {FineVolumeStepsToggle, "fine_volume_steps", Saved::settings,
       "Main volume step is now 5 percent.", "Main volume step is now 10 percent."},
      {SpeechToggle, "speech_status", Saved::never, "Speech gag is now on",
       "Speech gag is now off"},
      {FastSRToggle, "fast_reader", Saved::settings,
       "Faster screen reader support is now on. While on, longer chunks may read funny, but the "
       "text will parse much faster.",
       "Faster screen reader support is now off. While on, longer chunks may read funny, but the "
       "text will parse much faster."},
      {CommandsToggle, "command_status", Saved::settings,
       "Commands will now show up in the output window.",
       "Commands will no longer show up in the output window."},
      {BlankLineToggle, "blanklines_status", Saved::settings,
       "Blank lines in the output window are now shown",
       "Blank lines in the output window are now hidden"},
      {handle_autoupdate, "auto_update", Saved::settings, "Auto updating is now on",
       "Auto updating is now off"},
      {toggle_auto_login, "auto_login", Saved::session, "Auto login is now on",
       "Auto login is now off"},
      {LocalEdit, "local_edit", Saved::settings, "Local editing is now on",
       "Local editing is now off"},
      {LocalEditPrompt, "local_edit_prompt", Saved::settings,
       "Local editing confirmation is now on", "Local editing confirmation is now off"},
      {AutoReconnection, "auto_reconnect", Saved::settings, "Auto reconnection is now on",
       "Auto reconnection is now off"},
      {toggle_output_scroll, "no_focus", Saved::settings,
       "Output window will now not scroll when you're in the output window and not focused on "
       "the client window.",
       "Output window will now Scroll when you're in the output window and not focused on the "
       "client window."},
      {toggle_scroll_lock, "scroll_lock", Saved::never, "Scroll lock enabled",
       "Scroll lock disabled"},
      {ToggleInputScroll, "input_scrolling", Saved::settings,
       "Using TAB or ALT+TAB to switch between output and input, or between windows will not "
       "scroll you to the bottom of the input window.",
       "Using TAB or ALT+TAB to switch between output and input, or between windows will now "
       "scroll you to the bottom of the input window."},
      {ToggleLogTimestamps, "log_timestamp", Saved::settings, "Logs will now have timestamps.",
       "Logs will not have timestamps."},
  };
  // A new host for each row keeps the events and files of one command out of the next one's
  // checks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    RecordingHost host;
    auto& state = host.state();
    // The session name must match the one given to session_path below, or the auto_login row would
    // look in the wrong file.
    state.session = "test";
    // Starting from false makes the first run the "on" run, whatever the default of the value is.
    state.set_value(c.value, false);
    // Assigning through [] would add an absent key to the settings, so the value is reset there
    // only if it is already present.
    if (state.settings.contains(c.value)) state.settings[c.value] = false;

    const auto settings = host.dir / "settings.json";
    const auto session = session_path("test");
    // A missing key comes back as JSON null, which equals neither true nor false, so an unsaved
    // value fails the comparison. The contains check is also needed because [] on a const JSON
    // object requires the key to exist.
    auto saved_value = [&]() -> nlohmann::json {
      const auto file = file_object(c.saved == Saved::session ? session : settings);
      return file.contains(c.value) ? nlohmann::json(file[c.value]) : nlohmann::json();
    };

    c.command(host);
    // The second half of the pair is the number passed along with the text; every toggle in the
    // table is expected to pass 1.
    EXPECT_EQ(host.said.back(), std::make_pair(std::string(c.text_on), 1));
    EXPECT_TRUE(client_flag(state, c.value));
    if (c.saved != Saved::never) {
      EXPECT_EQ(saved_value(), true);
    }

    c.command(host);
    EXPECT_EQ(host.said.back(), std::make_pair(std::string(c.text_off), 1));
    EXPECT_FALSE(client_flag(state, c.value));
    if (c.saved != Saved::never) {
      EXPECT_EQ(saved_value(), false);
    } else {
      // A value that is never saved must not slip into settings.json through either of the two
      // flips.
      EXPECT_FALSE(file_object(settings).contains(c.value));
    }

    // Flip, then announce, then save.
    const std::vector<std::string> order =
        c.saved == Saved::never ? std::vector<std::string>{"say " + std::string(c.text_off)}
        : c.saved == Saved::session
            ? std::vector<std::string>{"say " + std::string(c.text_off),
                                       "save session " + std::string(c.value)}
            : std::vector<std::string>{"say " + std::string(c.text_off),
                                       "save " + std::string(c.value)};
    // Only the tail of the events is compared, since the first flip has left its own events in
    // front. The tail is one event long for an unsaved value and two for a saved one. The cast
    // gives the iterator arithmetic a signed offset.
    EXPECT_EQ(std::vector<std::string>(host.events.end() - static_cast<long>(order.size()),
                                       host.events.end()),
              order);
  }
}

// The number 1, the string "yes" and null all count as off, so one flip must leave a real boolean
// true in the setting. Reading them as "on" would turn the value to false instead.
TEST(FastSRToggle, treats_anything_but_a_real_true_as_off) {
  for (const nlohmann::json& odd : {nlohmann::json(1), nlohmann::json("yes"), nlohmann::json()}) {
    RecordingHost host;
    host.state().settings["fast_reader"] = odd;
    FastSRToggle(host);
    EXPECT_EQ(host.state().settings["fast_reader"], true) << odd;
  }
}

// Runs a volume command several times and collects what was said after each step, so a test can
// compare the whole path or just its end.
std::vector<std::string> percents(RecordingHost& host, void (*step)(CommandHost&), int times) {
  std::vector<std::string> out;
  for (int i = 0; i < times; ++i) {
    step(host);
    out.push_back(host.last_said());
  }
  return out;
}

TEST(volume, steps_by_a_tenth_or_a_twentieth_and_stays_within_bounds) {
  RecordingHost host;
  host.state().settings["sound_volume"] = 0.5;
  // From 0.5 five steps of 0.1 reach 100%, and the sixth repeats 100% instead of going past it.
  EXPECT_EQ(
      percents(host, VolUp, 6),
      (std::vector<std::string>{"Sound is now 60%", "Sound is now 70%", "Sound is now 80%",
                                "Sound is now 90%", "Sound is now 100%", "Sound is now 100%"}));
  EXPECT_DOUBLE_EQ(file_object(host.dir / "settings.json")["sound_volume"].get<double>(), 1.0);

  // Ten steps lead from 100% to 0%, and the eleventh has to stay there. The check on the stored
  // number below catches a tiny negative remainder from repeated subtraction, which the rounded
  // text could hide.
  EXPECT_EQ(percents(host, VolDown, 11).back(), "Sound is now 0%");
  VolDown(host);
  EXPECT_EQ(host.last_said(), "Sound is now 0%");
  EXPECT_GE(host.state().settings["sound_volume"].get<double>(), 0.0);

  // With fine steps on, a step is 0.05: up twice gives 55% and 60%, then down three times passes
  // 55% and 50% and ends at 45%.
  RecordingHost fine;
  fine.state().settings["sound_volume"] = 0.5;
  fine.state().settings["fine_volume_steps"] = true;
  EXPECT_EQ(percents(fine, VolUp, 2),
            (std::vector<std::string>{"Sound is now 55%", "Sound is now 60%"}));
  EXPECT_EQ(percents(fine, VolDown, 3).back(), "Sound is now 45%");
}

TEST(BufferSettings, switches_between_128_and_512_saving_before_restarting_and_rebuilding) {
  RecordingHost host;
  // 256 is neither of the two values the command switches between. The first call must bring it to
  // 128, after which the calls alternate: 512, then 128 again.
  testing::write_file(host.dir / "settings.json", R"({"buffer_value": 256})");
  apply_loaded_settings(host.state());

  BufferSettings(host);
  EXPECT_EQ(host.state().settings["buffer_value"], 128);
  EXPECT_EQ(file_object(host.dir / "settings.json")["buffer_value"], 128);
  // A result of 0 from rfind with start position 0 means that the text begins with this phrase, so
  // the rest of the long message is left open.
  EXPECT_EQ(
      host.said.back().first.rfind("The sound buffer size is now 128. This is much heavier", 0),
      0u);
  // This compares the full event list, as the host has done nothing else yet. The new size must be
  // saved before the mixer restarts, and the menus are rebuilt last.
  EXPECT_EQ(host.events,
            (std::vector<std::string>{"say " + host.said.back().first, "save buffer_value",
                                      "restart mixer", "rebuild menus"}));

  BufferSettings(host);
  EXPECT_EQ(host.last_said(), "Sound buffer size is now a more safe 512.");
  EXPECT_EQ(file_object(host.dir / "settings.json")["buffer_value"], 512);
  BufferSettings(host);
  EXPECT_EQ(file_object(host.dir / "settings.json")["buffer_value"], 128);
}

}  // namespace
}  // namespace quorinth
