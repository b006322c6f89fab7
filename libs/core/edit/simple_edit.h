#pragma once
// Editing server text in the player's own editor. The server wraps the text in an edit block
// ("#$# edit name: … upload: …", the lines, "."); the client writes it to a file, opens the
// system's editor on it, and every time the player saves a changed text it sends the block's
// upload command, the lines and "." back. Every save also leaves a numbered backup in the
// "verbs" folder. Each edit runs on a thread of its own until its editor ends.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorinth {

// The server's text reader ends a block at a line "." and takes "?", "@abort" and "@edit" as
// its own commands, so a line starting with "." reaches us with one more "." in front, and the
// text we send back must be stuffed the same way.
bool is_edit_block_end(std::string_view line);
std::string unstuff_edit_line(std::string_view line);
std::string stuff_upload_line(std::string_view line);
// The lines of a text read from the working file: the LFs the client added after the body when
// it opened the editor (at most `padding` of them) come off again, so that saving an unchanged
// text any number of times leaves the server's text as it was.
std::vector<std::string> saved_lines(std::string_view text, std::size_t padding);
// The same lines stuffed for the server's text reader.
std::vector<std::string> upload_lines(std::string_view text, std::size_t padding);

// The last blank-separated word of the upload command, else the name, else "edit", made safe
// to use as a file name on every system.
std::string edit_file_stem(std::string_view upload_command, std::string_view name);
// At most MAX_STEM_BYTES: with a backup's number and ".txt" the name stays within what every
// file system takes for one name (255), and the working file's path within what Windows takes
// for a whole path.
inline constexpr std::size_t MAX_STEM_BYTES = 120;
std::string safe_file_stem(std::string_view stem);

// An edit block larger than this is not opened: its capture is dropped, with a spoken notice,
// and what follows is shown as text.
inline constexpr std::size_t MAX_EDIT_BLOCK_BYTES = std::size_t{16} << 20;
inline constexpr std::string_view EDIT_TOO_LARGE =
    "The server's edit is larger than 16 MiB; it was not opened.";
inline constexpr std::string_view EDIT_NOT_OPENED = "Could not open the edit: ";

// The lines of one edit block as they arrive. Interface thread only.
class ToastStuntEditCapture {
 public:
  struct Fed {
    bool complete = false;
    std::string body;  // the collected lines joined with LF, when complete
    // The block grew past MAX_EDIT_BLOCK_BYTES: the capture was dropped with this line.
    bool too_large = false;
  };

  // True when `line` begins an edit block; the capture then starts afresh.
  bool try_begin(std::string_view line);
  Fed feed_line(std::string_view line);
  // A line that is text whatever it reads like, collected as it is.
  // False when the line took the block past MAX_EDIT_BLOCK_BYTES: the capture is dropped.
  bool take_text_line(std::string_view line);
  void abandon();

  bool active() const { return active_; }
  const std::string& upload_command() const { return upload_; }
  const std::string& name() const { return name_; }
  const std::string& stem() const { return stem_; }

 private:
  bool active_ = false;
  std::string upload_;
  std::string name_;
  std::string stem_ = "edit";
  std::vector<std::string> lines_;
  std::size_t bytes_ = 0;
};

// A running editor, as the edit watches it.
class EditorProcess {
 public:
  virtual ~EditorProcess() = default;
  virtual bool ended() = 0;
};

// What an edit needs from the rest of the client. Called from the edit's own thread.
struct EditEnvironment {
  // Opens the system's editor on the file; nothing when it could not be started.
  std::function<std::unique_ptr<EditorProcess>(const std::filesystem::path& file)> start_editor;
  // One line to the server through the connection (which adds CR LF).
  std::function<void(const std::string& line)> send_line;
  // The "local_edit_prompt" setting.
  std::function<bool()> prompt_on_upload;
  // "Send the code?" asked on the interface thread; blocks until answered. True: send.
  std::function<bool()> confirm_upload;
  std::filesystem::path backups_dir;  // "verbs" beside the executable
  std::filesystem::path temp_root;    // where the "verbs_…" working folders go
  std::chrono::milliseconds poll_interval{250};
  // Whether an upload can be delivered now. Empty: always.
  std::function<bool()> connected;
  // Tells the player (through speech) what went wrong with an upload. May be empty.
  std::function<void(const std::string& message)> announce;
  // An opener that hands the file to an editor already running returns at once, before the
  // player can have closed anything: an editor that ends within this window is taken for such
  // an opener, and its file is watched until `stop` becomes true (the client exits).
  std::shared_ptr<const std::atomic<bool>> stop;
  std::chrono::milliseconds detached_opener_window{3000};
};

// How a save goes back to the server, whichever protocol carried the text: given the lines as
// the player saved them (saved_lines), answers whether they went out. Called on the edit's
// thread.
using EditUploader = std::function<bool(const std::vector<std::string>& lines)>;

// The upload of an edit block: the upload command, the lines stuffed, and ".".
EditUploader block_uploader(std::function<void(const std::string& line)> send_line,
                            std::string upload_command);

// One edit from start to end on the calling thread: answers whether anything was uploaded.
// Throws when the working file cannot be written or read; when that is why the editor never
// opened, the player is told (EDIT_NOT_OPENED and the reason) first.
bool open_notepad_and_upload(const EditEnvironment& env, const EditUploader& upload,
                             const std::string& body, const std::string& stem);
// An edit block's edit, uploaded through env.send_line.
bool open_notepad_and_upload(const EditEnvironment& env, const std::string& upload_command,
                             const std::string& body, const std::string& stem);

// The numbered backup a save leaves: "{stem}.txt", else "{stem}_1.txt", "{stem}_2.txt", …;
// never overwrites. Answers the file written; failures give an empty path.
std::filesystem::path write_edit_backup(const std::filesystem::path& folder,
                                        const std::string& stem, const std::string& text);

class SimpleEditManager {
 public:
  // `on_thread_failure` reports what ended an edit thread early (the working file lost).
  SimpleEditManager(EditEnvironment env, std::function<void(std::exception_ptr)> on_thread_failure);
  ~SimpleEditManager();
  SimpleEditManager(const SimpleEditManager&) = delete;
  SimpleEditManager& operator=(const SimpleEditManager&) = delete;

  // Interface thread: true when the line belongs to an edit block (not to be shown, spoken or
  // logged).
  bool handle_incoming_line(std::string_view line);
  // Interface thread: a line that can only be text (the server quoted it): true when an edit
  // block being captured took it as one of its lines.
  bool handle_text_line(std::string_view line);

  // Opens an edit of `body` that goes back through `upload` (a text the server sent by another
  // protocol). Interface thread.
  void start_edit(std::string body, std::string stem, EditUploader upload);

  std::size_t running_edits() const;

  // Ends the edits still being watched and waits a little for them to remove their working
  // folders. Also done by the destructor.
  void stop_all(std::chrono::milliseconds wait = std::chrono::milliseconds(1500));

 private:
  struct Sessions;
  void start_edit_session(std::string label, std::string body, std::string stem,
                          EditUploader upload);

  EditEnvironment env_;
  std::function<void(std::exception_ptr)> on_thread_failure_;
  ToastStuntEditCapture capture_;
  std::shared_ptr<Sessions> sessions_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quorinth
