#pragma once
// One export job of the queue: a segment of one clip, the settings copied when it was queued,
// the output chosen for it, and its state and progress. Jobs live in memory only; the queue
// finds them by id, never by position.

#include <string>

#include "QuillmontApp/core/StabSettings.hpp"

namespace qm {

struct QueueItem {
  // The row state a queue view shows.
  enum class State { queued, running, done, failed };

  // The state with the error text of a failed job. Two statuses are equal when they are the
  // same state and, for failed jobs, carry the same text.
  struct Status {
    State state = State::queued;
    std::string failureText;  // only for State::failed

    static Status failed(std::string text) { return {State::failed, std::move(text)}; }
    bool operator==(const Status& other) const {
      return state == other.state && (state != State::failed || failureText == other.failureText);
    }
  };

  std::string id;          // a new UUID text per job
  std::string inputPath;   // the source clip
  std::string sourceName;  // the clip's file name with its extension
  double startSeconds = 0;
  double endSeconds = 0;
  StabSettings settings;   // the job's own copy
  std::string outputPath;  // a movie, or a folder for the Resolve package
  Status status;
  double progress = 0;          // 0...1
  std::string progressMessage;  // already in the user's language
  std::string message;          // "Done" or the error text
};

}  // namespace qm
