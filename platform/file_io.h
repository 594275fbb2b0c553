#pragma once
// Whole-file reads and atomic whole-file replacement, shared by the profile
// and registry parts of the platform layer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class ReadStatus { ok, missing, failed };

// Reads the whole file into `bytes`; `missing` when it does not exist.
ReadStatus read_whole_file(const std::filesystem::path& file, std::string& bytes);

// Replaces `file` with `bytes` so that a reader sees either the old or the new
// content, never a mix: the bytes go to a temporary file in the same folder,
// which is flushed and renamed over the target. An existing file keeps its
// permission bits; a new one gets 0666 less the umask.
bool replace_file_atomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace platform
