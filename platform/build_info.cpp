// Keeps the platform library non-empty while its parts are being added.
namespace platform {
const char* build_info() { return "tarnbeck platform layer"; }
}  // namespace platform
