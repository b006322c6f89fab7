#include "core/edit/simple_edit.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "core/app/system_basics.h"
#include "core/app/utf8_path.h"
#include "core/text/text_lines.h"
#include "core/text/utf8.h"

namespace quorinth {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view EDIT_BEGIN = "#$# edit ";
constexpr auto UNREADABLE_GRACE = std::chrono::seconds(2);
constexpr std::string_view UPLOAD_MARK = " upload:";

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool reserved_device_name(const std::string& stem) {
  const std::string upper = upper_ascii(stem);
  if (upper == "AUX" || upper == "CON" || upper == "NUL" || upper == "PRN") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

std::string to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Ends in exactly one blank line, so the player's editor opens with room to type after the text.
std::string prepared_text(std::string_view body) {
  std::string text = to_lf(body);
  if (text.ends_with("\n\n")) return text;
  text += text.ends_with('\n') ? "\n" : "\n\n";
  return text;
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path_to_utf8(path));
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path_to_utf8(path));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path_to_utf8(path));
  return to_lf(is_valid_utf8(bytes) ? bytes : windows_1252_to_utf8(bytes));
}

fs::path make_work_folder(const fs::path& root) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path folder = root / ("verbs_" + std::to_string(random() % 1000000000000ULL));
    std::error_code error;
    if (fs::create_directory(folder, error)) return folder;
    if (error) throw fs::filesystem_error("cannot make a working folder", folder, error);
  }
  throw std::runtime_error("cannot make a working folder in " + path_to_utf8(root));
}

std::optional<fs::file_time_type> modified(const fs::path& path) {
  std::error_code error;
  const auto time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  return time;
}

constexpr std::string_view UPLOAD_NOT_CONNECTED =
    "Upload failed: not connected. Save again once connected; a copy is in the verbs folder.";
constexpr std::string_view UPLOAD_NOT_TAKEN =
    "Upload failed: the server no longer takes this edit. A copy is in the verbs folder.";

// Answers whether the text went out.
bool upload(const EditEnvironment& env, const EditUploader& uploader, const std::string& text,
            std::size_t padding) {
  if (env.connected && !env.connected()) {
    if (env.announce) env.announce(std::string(UPLOAD_NOT_CONNECTED));
    return false;
  }
  if (uploader(saved_lines(text, padding))) return true;
  if (env.announce) env.announce(std::string(UPLOAD_NOT_TAKEN));
  return false;
}

}  // namespace

bool is_edit_block_end(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line == ".";
}

std::string unstuff_edit_line(std::string_view line) {
  if (line.starts_with('.')) line.remove_prefix(1);
  return std::string(line);
}

std::string stuff_upload_line(std::string_view line) {
  if (line.starts_with('.') || line == "?" || line == "@abort" || line == "@edit") {
    return "." + std::string(line);
  }
  return std::string(line);
}

std::vector<std::string> saved_lines(std::string_view text, std::size_t padding) {
  for (; padding > 0 && text.ends_with('\n'); --padding) text.remove_suffix(1);
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                        : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> upload_lines(std::string_view text, std::size_t padding) {
  std::vector<std::string> lines = saved_lines(text, padding);
  for (std::string& line : lines) line = stuff_upload_line(line);
  return lines;
}

EditUploader block_uploader(std::function<void(const std::string& line)> send_line,
                            std::string upload_command) {
  return [send_line = std::move(send_line),
          upload_command = std::move(upload_command)](const std::vector<std::string>& lines) {
    send_line(upload_command);
    for (const std::string& line : lines) send_line(stuff_upload_line(line));
    send_line(".");
    return true;
  };
}

std::string safe_file_stem(std::string_view stem) {
  std::string out(strip_space(stem));
  if (out.empty()) return "edit";
  if (out.size() > MAX_STEM_BYTES) {
    std::size_t cut = MAX_STEM_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
  }
  // Windows drops trailing dots and spaces from a name, so "a ." would name the file "a";
  // trim both, in any mix, until neither is left at either end.
  for (std::string before; before != out;) {
    before = out;
    out = std::string(strip_space(out));
    const auto first = out.find_first_not_of('.');
    out = first == std::string::npos ? std::string()
                                     : out.substr(first, out.find_last_not_of('.') - first + 1);
  }
  if (out.empty()) return "edit";
  if (reserved_device_name(out)) out += '_';
  return out;
}

std::string edit_file_stem(std::string_view upload_command, std::string_view name) {
  const auto words = split_words(upload_command);
  if (!words.empty()) return safe_file_stem(words.back());
  return safe_file_stem(name);
}

bool ToastStuntEditCapture::try_begin(std::string_view line) {
  if (!line.starts_with(EDIT_BEGIN)) return false;
  const auto upload_at = line.find(UPLOAD_MARK);
  if (upload_at == std::string_view::npos) return false;
  upload_ = std::string(strip_space(line.substr(upload_at + UPLOAD_MARK.size())));
  const std::string_view head = line.substr(0, upload_at);
  const auto name_at = head.find("name:");
  name_ = name_at == std::string_view::npos ? std::string()
                                            : std::string(strip_space(head.substr(name_at + 5)));
  stem_ = edit_file_stem(upload_, name_);
  lines_.clear();
  bytes_ = 0;
  active_ = true;
  return true;
}

ToastStuntEditCapture::Fed ToastStuntEditCapture::feed_line(std::string_view line) {
  if (is_edit_block_end(line)) {
    Fed fed{true, {}};
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (i > 0) fed.body += '\n';
      fed.body += lines_[i];
    }
    active_ = false;
    lines_.clear();
    return fed;
  }
  bytes_ += line.size() + 1;
  if (bytes_ > MAX_EDIT_BLOCK_BYTES) {
    abandon();
    return Fed{false, {}, true};
  }
  lines_.push_back(unstuff_edit_line(line));
  return {};
}

bool ToastStuntEditCapture::take_text_line(std::string_view line) {
  bytes_ += line.size() + 1;
  if (bytes_ > MAX_EDIT_BLOCK_BYTES) {
    abandon();
    return false;
  }
  lines_.emplace_back(line);
  return true;
}

void ToastStuntEditCapture::abandon() {
  active_ = false;
  std::vector<std::string>().swap(lines_);
  bytes_ = 0;
}

fs::path write_edit_backup(const fs::path& folder, const std::string& stem,
                           const std::string& text) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return {};
  for (int n = 0; n < 1000000; ++n) {
    const fs::path path =
        folder / path_from_utf8(n == 0 ? stem + ".txt" : stem + "_" + std::to_string(n) + ".txt");
    // Exclusive creation: two edits saving at once never take the same name.
    switch (write_new_file(path, text)) {
      case NewFile::written:
        return path;
      case NewFile::exists:
        continue;
      case NewFile::failed:
        return {};
    }
  }
  return {};
}

bool open_notepad_and_upload(const EditEnvironment& env, const std::string& upload_command,
                             const std::string& body, const std::string& stem) {
  return open_notepad_and_upload(env, block_uploader(env.send_line, upload_command), body, stem);
}

bool open_notepad_and_upload(const EditEnvironment& env, const EditUploader& uploader,
                             const std::string& body, const std::string& stem) {
  std::string accepted = prepared_text(body);
  const std::size_t padding = accepted.size() - to_lf(body).size();
  struct RemoveFolder {
    fs::path path;
    ~RemoveFolder() {
      if (path.empty()) return;
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } remove_folder;

  fs::path file;
  std::optional<fs::file_time_type> seen;
  std::unique_ptr<EditorProcess> editor;
  auto started = std::chrono::steady_clock::now();
  try {
    remove_folder.path = make_work_folder(env.temp_root);
    file = remove_folder.path / path_from_utf8(stem + ".txt");
    write_file(file, accepted);
    // Taken before the editor starts, so that a save right after it opens is never the
    // baseline.
    seen = modified(file);
    started = std::chrono::steady_clock::now();
    editor = env.start_editor ? env.start_editor(file) : nullptr;
    if (!editor) throw std::runtime_error("cannot start an editor for " + path_to_utf8(file));
  } catch (const std::exception& e) {
    // Nothing opened: without a word the player would wait for an editor that never comes.
    if (env.announce) env.announce(std::string(EDIT_NOT_OPENED) + e.what());
    throw;
  }

  bool uploaded = false;
  bool detached = false;
  std::optional<std::chrono::steady_clock::time_point> unreadable_since;
  while (!(env.stop && env.stop->load())) {
    std::this_thread::sleep_for(env.poll_interval);
    // Before the file: a save made just before the editor closed is still seen.
    const bool ended = !detached && editor->ended();
    const auto now = modified(file);
    if (now && now != seen) {
      // An editor that saves by putting a new file in place holds the name for a moment, and
      // Windows refuses to open it meanwhile: the change is looked at again at the next poll.
      // Only a file that stays unreadable ends the edit.
      std::string text;
      try {
        text = read_text(file);
        unreadable_since.reset();
      } catch (const std::exception&) {
        const auto at = std::chrono::steady_clock::now();
        if (!unreadable_since) unreadable_since = at;
        if (at - *unreadable_since < UNREADABLE_GRACE) continue;
        throw;
      }
      seen = now;
      write_edit_backup(env.backups_dir, stem, text);
      if (text != accepted) {
        const bool go_ahead = !(env.prompt_on_upload && env.prompt_on_upload()) ||
                              (env.confirm_upload && env.confirm_upload());
        if (go_ahead && upload(env, uploader, text, padding)) {
          accepted = text;
          uploaded = true;
        }
      }
    }
    if (ended) {
      // The opener gave the file to an editor that lives on without it: the player's saves
      // are still to come.
      if (std::chrono::steady_clock::now() - started < env.detached_opener_window) {
        detached = true;
        continue;
      }
      return uploaded;
    }
  }
  return uploaded;
}

struct SimpleEditManager::Sessions {
  std::mutex mutex;
  long next = 1;
  std::map<long, std::string> running;  // session number -> what it edits
};

SimpleEditManager::SimpleEditManager(EditEnvironment env,
                                     std::function<void(std::exception_ptr)> on_thread_failure)
    : env_(std::move(env)),
      on_thread_failure_(std::move(on_thread_failure)),
      sessions_(std::make_shared<Sessions>()) {}

SimpleEditManager::~SimpleEditManager() { stop_all(); }

void SimpleEditManager::stop_all(std::chrono::milliseconds wait) {
  stop_->store(true);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (running_edits() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool SimpleEditManager::handle_incoming_line(std::string_view line) {
  if (capture_.active() && line.starts_with(EDIT_BEGIN)) {
    capture_.abandon();
  } else if (capture_.active()) {
    auto fed = capture_.feed_line(line);
    if (fed.too_large) {
      if (env_.announce) env_.announce(std::string(EDIT_TOO_LARGE));
    } else if (fed.complete && !capture_.upload_command().empty()) {
      start_edit_session(capture_.upload_command(), std::move(fed.body), capture_.stem(),
                         block_uploader(env_.send_line, capture_.upload_command()));
    }
    return true;
  }
  return capture_.try_begin(line);
}

bool SimpleEditManager::handle_text_line(std::string_view line) {
  if (!capture_.active()) return false;
  // Text only: even a line that would end the block is one of its lines.
  if (!capture_.take_text_line(line) && env_.announce) env_.announce(std::string(EDIT_TOO_LARGE));
  return true;
}

void SimpleEditManager::start_edit(std::string body, std::string stem, EditUploader upload) {
  std::string label = stem;
  start_edit_session(std::move(label), std::move(body), std::move(stem), std::move(upload));
}

std::size_t SimpleEditManager::running_edits() const {
  std::lock_guard lock(sessions_->mutex);
  return sessions_->running.size();
}

void SimpleEditManager::start_edit_session(std::string label, std::string body,
                                           std::string stem, EditUploader upload) {
  long number = 0;
  {
    std::lock_guard lock(sessions_->mutex);
    number = sessions_->next++;
    sessions_->running.emplace(number, std::move(label));
  }
  // Detached: an open editor must not keep the client from exiting.
  EditEnvironment env = env_;
  env.stop = stop_;
  const auto announce = env.announce;
  try {
    std::thread([sessions = sessions_, env = std::move(env), failure = on_thread_failure_, number,
                 upload = std::move(upload), body = std::move(body), stem = std::move(stem)] {
      try {
        open_notepad_and_upload(env, upload, body, stem);
      } catch (...) {
        if (failure) failure(std::current_exception());
      }
      std::lock_guard lock(sessions->mutex);
      sessions->running.erase(number);
    }).detach();
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(sessions_->mutex);
      sessions_->running.erase(number);
    }
    if (announce) announce(std::string(EDIT_NOT_OPENED) + e.what());
    if (on_thread_failure_) on_thread_failure_(std::current_exception());
  }
}

}  // namespace quorinth
