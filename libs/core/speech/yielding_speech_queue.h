#pragma once
// The client's lines on their way to a speech service that a screen reader shares, one at a
// time, giving way to the reader without losing a word.
//
// The reader's own messages outrank the client's: each one cuts short the client's line being
// said, or one waiting behind the reader's speech in the service. Such a line goes back to the
// front and is said again whole; the lines after it follow in order. Only the player drops
// lines (clear()).
//
// A line the reader cut goes out again at once, and the service keeps it behind whatever the
// reader is still saying. While the player is typing, though, each key's echo would cut it
// again after a syllable or two: then it waits until no key has come for QUIET_SECONDS. A
// sent line ends the typing, and its answer follows the echo of Enter at once.
//
// Not thread-safe: the owner serialises the calls. Times are monotonic seconds.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace quorinth {

class YieldingSpeechQueue {
 public:
  static constexpr double QUIET_SECONDS = 0.5;
  // Beyond this many waiting lines the oldest go: a service that speaks slowly must not grow
  // memory without end.
  static constexpr std::size_t MAX_WAITING = 2000;
  // The service reports the end or the cut of every line; should a report never come (a
  // service that died quietly), the next line goes out this long after the line began, plus
  // a generous reading time per byte, rather than never.
  static constexpr double REPORT_WAIT_SECONDS = 30.0;
  static constexpr double REPORT_WAIT_PER_BYTE = 0.2;
  // A line that has not begun waits behind the reader's speech, however long the reader talks
  // (reading a page aloud takes minutes); only a service gone silent keeps it longer.
  static constexpr double TURN_WAIT_SECONDS = 600.0;

  // Adds a line after the others. False when the oldest waiting line had to go to make room.
  bool add(std::string text);
  // The player silenced the client: everything waiting and the line out are forgotten, so a
  // report about that line changes nothing.
  void clear();

  // The next line to hand to the service, when one may go now: none is out, one is waiting
  // and no hold is in force. Taken lines count as out until sent() or the service failed.
  std::optional<std::string> take_next(double now);
  // The service took the line from take_next under `id`.
  void sent(std::size_t id, double now);
  // The service refused the line from take_next: it is forgotten with everything else.
  void failed() { clear(); }

  // Reports of the service about the line under `id`; others' ids are ignored.
  void began(std::size_t id, double now);
  void ended(std::size_t id);
  // Cut short, or dropped before it began, by someone else's speech (never by clear()).
  void cut(std::size_t id, double now);
  // Gives up on a line whose report is overdue, so the next can go.
  void expire(double now);

  // The player pressed a key in the client.
  void player_typed(double now);
  // The player sent a line: the typing is over.
  void player_sent_line();

  // When the owner must look again though no report came: the end of a hold, or the time to
  // give up on the line out. Nothing: only a report or a new line changes anything.
  std::optional<double> next_check() const;
  bool line_out() const { return out_.has_value(); }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Out {
    std::string text;
    std::optional<std::size_t> id;  // none until the service took it
    bool begun = false;
    double give_up_at = 0.0;
  };

  std::deque<std::string> waiting_;
  std::optional<Out> out_;
  // No line goes out before this: a cut came while the player was typing.
  std::optional<double> hold_until_;
  std::optional<double> last_key_at_;
};

}  // namespace quorinth
