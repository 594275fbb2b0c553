#pragma once
// Turning a settings file on disk into the wide text the parser reads.
// Settings files are UTF-16 little-endian behind a two-byte byte-order mark;
// some are scrambled (scramble.h).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace plessa {

// Decodes the bytes of a settings file: a file of 3 bytes or less is empty;
// otherwise the first two bytes are skipped whatever they hold, the rest is
// read as UTF-16LE units (a final odd byte is ignored), unscrambled with
// `seed` when given, and decoded (surrogate pairs joined; a lone surrogate
// becomes U+FFFD).
std::wstring decode_settings_bytes(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> seed);

// Reads and decodes a settings file. `path` is written the Windows way
// (backslashes, any case) and resolved like every configuration path.
// Failures: COpenFileError when the file cannot be opened; CError -1
// "[Error] : Cannot get file size, <path>." / "[Error] : Cannot set file
// pointer, <path>." / "[Error] : Cannot read file, <path>.".
std::wstring read_settings_text(const std::wstring& path, std::optional<std::uint32_t> seed);

// Encodes wide text as a settings file: byte-order mark FF FE, then UTF-16LE
// units (characters beyond the BMP as surrogate pairs), scrambled with `seed`
// when given.
std::string encode_settings_text(std::wstring_view text, std::optional<std::uint32_t> seed);

}  // namespace plessa
