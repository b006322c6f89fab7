#pragma once
// The one reader and writer for the JSON files the client rewrites (settings, sessions,
// offsets). Writes replace the file whole by an atomic rename, so a reader never sees half a
// file, and members the writer does not know are the caller's to carry over.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace quorinth {

// 4-space indentation, one member or element per line, non-ASCII written as \u escapes.
// Invalid UTF-8 in a string is replaced rather than refused, so a save never fails on text.
std::string format_json_document(const nlohmann::ordered_json& document);

// Writes to "{name}.{pid}.{thread id}.tmp" beside the target, flushes it to the disk, then
// renames it over the target, trying the rename 5 times 0.05 s apart, and flushes the folder. Creates the target's folder when missing. On failure
// the temporary file is removed, `error` says why and the target is untouched.
bool write_json_atomically(const std::filesystem::path& target,
                           const nlohmann::ordered_json& document, std::string& error);

struct JsonObjectRead {
  enum class Status {
    ok,       // the file held a JSON object
    missing,  // no such file
    invalid,  // not JSON, or JSON whose top level is not an object
    failed,   // could not be read; `error` says why
  };
  Status status = Status::missing;
  nlohmann::ordered_json object = nlohmann::ordered_json::object();  // empty unless ok
  std::string error;
};

// Never throws; callers decide which console line each status deserves.
JsonObjectRead read_json_object(const std::filesystem::path& path);

}  // namespace quorinth
