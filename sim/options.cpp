#include "sim/options.h"

#include <array>
#include <charconv>
#include <string_view>

#include "sim/kavix_block_options.h"

namespace qvsim {
namespace {

std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t largest) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > largest)
    return std::nullopt;
  return value;
}

std::optional<double> parse_positive_real(const std::string& text) {
  try {
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    if (used != text.size() || !(value > 0)) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::set<std::uint32_t>> parse_block_list(std::string_view text) {
  std::set<std::uint32_t> blocks;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto block = parse_number(text.substr(0, comma), 0xFFFFFFFF);
    if (!block) return std::nullopt;
    blocks.insert(static_cast<std::uint32_t>(*block));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return blocks;
}

// "0,1" or "0=K9GAG08U0M,2": chip positions 0-3, each with an optional part
// (empty = the --nand part).
std::optional<std::array<std::optional<std::string>, kavix_chip_positions>> parse_kavix_chips(std::string_view text,
                                                                                            std::string& error) {
  std::array<std::optional<std::string>, kavix_chip_positions> chips;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const auto equals = item.find('=');
    const auto position = parse_number(item.substr(0, equals), kavix_chip_positions - 1);
    if (!position) {
      error = "--kavix-chips: chip positions 0-3, e.g. 0,1 or 0=K9GAG08U0M,1";
      return std::nullopt;
    }
    std::string part;
    if (equals != std::string_view::npos) {
      part = std::string(item.substr(equals + 1));
      if (!find_nand_part(part)) {
        error = "--kavix-chips: unknown part '" + part + "' (see --list-parts)";
        return std::nullopt;
      }
    }
    chips[*position] = part;
    if (comma == std::string_view::npos) return chips;
    text.remove_prefix(comma + 1);
  }
  error = "--kavix-chips: chip positions 0-3, e.g. 0,1 or 0=K9GAG08U0M,1";
  return std::nullopt;
}

// "1=98DA109544": a chip position and 1-6 ID bytes in hexadecimal.
bool parse_kavix_id(std::string_view text, KavixSpec& spec, std::string& error) {
  error = "--kavix-id: POS=HEX with a position 0-3 and 1-6 bytes, e.g. 1=98DA109544";
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  const auto position = parse_number(text.substr(0, equals), kavix_chip_positions - 1);
  const std::string_view hex = text.substr(equals + 1);
  if (!position || hex.empty() || hex.size() % 2 != 0 || hex.size() > 2 * kavix_flash_id_bytes) return false;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (failure != std::errc() || end != hex.data() + i + 2) return false;
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  spec.id_overrides[*position] = std::move(bytes);
  error.clear();
  return true;
}

}  // namespace

std::string usage_text() {
  return R"(Usage: qvsim [options]

Simulates SoC devices in USB boot mode for the production tool: publishes each
simulated USB port as a registry instance of the boot driver's interface class
{198b2804-759e-4e55-afd9-9184d66f816a} ("#\SymbolicLink", "#\Control\Linked")
and serves each plugged device on a Unix-domain socket that the device link
finds from the symbolic link. Devices answer like the boot ROM, then like the
stage programs, and keep NAND flash or an SD card behind stage two.

Devices
  --devices N           ports plugged at start (default 1; without --line)
  --instances N         registry instances (ports) published, 1-999
                        (default: as many as needed; e.g. 129 for the limit test)
  --chip MODEL          6210, 6320, 6325, 6105B, 6430 (default) or 6540
  --media KIND          nand (default), sd, or both
  --nand PART           K9F2G08U0B (default), K9GAG08U0M, K9GBG08U0A
                        or NX4G08U2P (two planes)
  --nand-chips N        NAND chips per device (default 1, at most 16)
  --bad-blocks LIST     factory bad blocks, e.g. 5,77 (counted over all chips)
  --sd-sectors N        SD card size in 512-byte sectors (default 16777216)
  --card-serial TEXT    the cards hold TEXT as their serial number (sector 0x18000)
  --card KIND           the card behind the SD interface: sd (default, a plain
                        card), skymedi-6617SD, skymedi-6633SD, skymedi-6633MMC,
                        skymedi-6811MMC, kavix (a Kavix controller running the
                        vendor programs, with NAND behind it), kavix-info (a
                        Kavix card that only answers the card-information
                        request), or other (a controller the tool cannot open);
                        any but sd implies --media sd
  --card-info-result N  result code of the card-information answer (default 0)
  --open-card-result N  result code of the skymedi open-card answer (default 0)
  --kavix-chips LIST    Kavix card: chip positions 0-3 with a chip, each with
                        the --nand part or its own: 0,1 or 0=K9GAG08U0M,2
                        (default 0)
  --kavix-id POS=HEX    Kavix card: the first ID bytes (1-6) that position
                        POS reports, e.g. 1=98DA109544 (absent positions
                        report FF FF FF FF FF FF; 5-byte IDs end in FF)
  --kavix-controller T  Kavix card: the controller type it reports, 0-255 or
                        a model text such as KX886R1V (default 14, KX883R0M)
  --kavix-bad LIST      Kavix card: factory bad blocks as CHIP:BLOCK items,
                        e.g. 0:5,0:77,1:300
  --kavix-timing-us N   Kavix card: extra time of a timing trial's answer at
                        clock select 0 (default 30000; it falls as the clock
                        select and the delay rise)
  --stage-two           devices start with stage two already running and
                        configured (the hand-off record of their flash)
  --reader PATH         also serve a USB card reader (SCSI READ(10)/WRITE(10)
                        on an SD card of --sd-sectors, or on the Kavix card of
                        --card kavix) at device path PATH,
                        e.g. \.\PhysicalDrive7 (repeatable)
  --list-parts          print the NAND parts and exit

Production line
  --line N              keep N ports populated; a device that is reset is
                        unplugged and later replaced by a fresh one
  --replace-delay MS    from the reset to the unplug (default 200)
  --absent MS           how long a port stays empty (default 2500, longer than
                        the tool's 2-second poll)
  --stop-after M        plug M devices in all, then exit once all are gone
  --rework              a device that replaces another on its port is the same
                        board again: it keeps the flash and card of the one
                        before it (a device through the line a second time)

Faults (repeatable; on every device unless --fault-port is given)
  --fault SPEC          fail=CODE[:OP][@N]  the N-th request with control code
                                            CODE (OP: only that NAND operation)
                                            is not accepted
                        fail-request=N      the N-th request is not accepted
                        answer=TEXT         GET_CPU_INFO answers TEXT (8 chars)
                        disconnect=N        the device goes away after N requests
                                            (its port's Linked drops to 0)
                        crc=N               the N-th program reports a CRC mismatch
                        program-fail=B      block B cannot be programmed
                        erase-fail=B        block B cannot be erased
                        corrupt-read=P      page P reads back corrupted
                        kavix-erase-fail=C:B  the Kavix card's block B of chip
                                            C fails to erase (and is then
                                            marked bad, a grown bad block)
                        kavix-program-fail=C:B  its block B of chip C fails
                                            to program
                        kavix-scan-stall    its bad block scan makes no
                                            progress after the first range
                        (kavix-* faults need --card kavix and apply to every
                        port's card)
  --fault-port N        the faults apply to port N only

Time (off by default; tests run without delays)
  --link-mbps X         link rate in MB/s (10^6 bytes per second) for bulk
                        data and the 512 bytes each way of every request
  --page-program-us N   time to program one page
  --page-read-us N      time to read one page
  --block-erase-us N    time to erase one block
  With any of them each device works through its requests in modelled time
  and, at its reset, the event "busy N MODELLED SESSION LATE OWED" gives the
  time its link and flash needed, the time from its first request to its
  reset, how much its waits overran because this machine woke it late, and
  how much of that its later work did not make good (seconds).

Output and places
  --trace FILE          append a JSON line per request: device, seq, request,
                        code, arg, op, in, in_digest, out, out_digest, status,
                        ok, note (digests are FNV-1a 64 of the bulk data)
  --registry DIR        registry root (default $TARNBECK_REGISTRY, else
                        $XDG_RUNTIME_DIR/tarnbeck/registry or
                        /tmp/tarnbeck-UID/registry)
  --socket-dir DIR      device sockets (default $QVSIM_SOCKET_DIR, else the
                        directory "qvsim" beside the registry root)
  --control PATH        also read commands from connections to this Unix socket
  --tcp PORT            also serve the devices on 127.0.0.1:PORT (0: any free
                        port; printed as "tcp 127.0.0.1:PORT"), for the Windows
                        build under Wine
  --help                this text

Commands (standard input, one per line, or the control socket)
  plug N | unplug N | replace N | list | quit
  card N                one JSON line of the state of port N's card
  card reader N         the same for the card of the N-th --reader
  power-cycle N         port N's card loses power and comes up again (a Kavix
                        card boots the card system in its NAND anew); also
                        power-cycle reader N
Each command answers "ok" or "error: ..." (card: its one JSON line instead of
"ok"). The card's line has "protocol_problems": what the host did that the
card does not allow (empty in a sound run). Events are printed as lines:
"ready", "plugged N LINK", "unplugged N", "reset N", "busy N M S L O" (time
model only), "gone N" (a disconnect fault took the device away), "finished M".
On exit (quit, end of the production line, SIGINT or SIGTERM) every device is
unplugged and every Linked value cleared. End of standard input does not stop it.
)";
}

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error) {
  Options options;
  std::optional<unsigned> instances;
  std::optional<unsigned> fault_port;
  KavixSpec kavix;
  bool kavix_asked = false;     // --card kavix
  bool kavix_options = false;   // any --kavix-* option
  std::optional<std::array<std::optional<std::string>, kavix_chip_positions>> kavix_chips;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    const auto number = [&](std::uint64_t largest) -> std::optional<std::uint64_t> {
      const auto text = value();
      if (!text) return std::nullopt;
      const auto n = parse_number(*text, largest);
      if (!n) error = name + ": '" + *text + "' is not a number from 0 to " + std::to_string(largest);
      return n;
    };
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--list-parts") {
      options.list_parts = true;
    } else if (name == "--stage-two") {
      options.bay.spec.start_in_stage_two = true;
    } else if (name == "--devices") {
      const auto n = number(999);
      if (!n) return std::nullopt;
      options.plugged_at_start = static_cast<unsigned>(*n);
    } else if (name == "--instances") {
      const auto n = number(999);
      if (!n) return std::nullopt;
      if (*n == 0) {
        error = "--instances: at least 1";
        return std::nullopt;
      }
      instances = static_cast<unsigned>(*n);
    } else if (name == "--chip") {
      const auto text = value();
      if (!text) return std::nullopt;
      const auto chip = chip_from_name(*text);
      if (!chip) {
        error = "--chip: unknown model '" + *text + "' (6210, 6320, 6325, 6105B, 6430, 6540)";
        return std::nullopt;
      }
      options.bay.spec.chip = *chip;
    } else if (name == "--media") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (*text == "nand") {
        options.bay.spec.media = Media::nand;
      } else if (*text == "sd") {
        options.bay.spec.media = Media::sd;
      } else if (*text == "both") {
        options.bay.spec.media = Media::both;
      } else {
        error = "--media: nand, sd or both";
        return std::nullopt;
      }
    } else if (name == "--nand") {
      const auto text = value();
      if (!text) return std::nullopt;
      const NandPart* part = find_nand_part(*text);
      if (!part) {
        error = "--nand: unknown part '" + *text + "' (see --list-parts)";
        return std::nullopt;
      }
      options.bay.spec.nand_part = *part;
    } else if (name == "--nand-chips") {
      const auto n = number(16);
      if (!n) return std::nullopt;
      options.bay.spec.nand_chips = std::max<unsigned>(1, static_cast<unsigned>(*n));
    } else if (name == "--bad-blocks") {
      const auto text = value();
      if (!text) return std::nullopt;
      const auto blocks = parse_block_list(*text);
      if (!blocks) {
        error = "--bad-blocks: a comma-separated list of block numbers";
        return std::nullopt;
      }
      options.bay.spec.factory_bad_blocks = *blocks;
    } else if (name == "--card") {
      const auto text = value();
      if (!text) return std::nullopt;
      kavix_asked = false;
      if (*text == "sd") {
        options.bay.spec.card_controller.reset();
      } else if (*text == "kavix") {
        kavix_asked = true;
        options.bay.spec.card_controller.reset();
        if (options.bay.spec.media == Media::nand) options.bay.spec.media = Media::sd;
      } else {
        std::optional<ControllerIdentity> id;
        if (*text == "kavix-info") {
          id = kavix_identity();
        } else if (*text == "other") {
          id = foreign_identity();
        } else if (text->rfind("skymedi-", 0) == 0) {
          id = skymedi_identity(text->substr(8));
        }
        if (!id) {
          error =
              "--card: sd, skymedi-6617SD, skymedi-6633SD, skymedi-6633MMC, skymedi-6811MMC, kavix, kavix-info or other";
          return std::nullopt;
        }
        options.bay.spec.card_controller = *id;
        if (options.bay.spec.media == Media::nand) options.bay.spec.media = Media::sd;
      }
    } else if (name == "--kavix-chips") {
      const auto text = value();
      if (!text) return std::nullopt;
      kavix_chips = parse_kavix_chips(*text, error);
      if (!kavix_chips) return std::nullopt;
      kavix_options = true;
    } else if (name == "--kavix-id") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (!parse_kavix_id(*text, kavix, error)) return std::nullopt;
      kavix_options = true;
    } else if (name == "--kavix-controller") {
      const auto text = value();
      if (!text) return std::nullopt;
      auto type = kavix_type_of_model(*text);
      if (!type) {
        if (const auto n = parse_number(*text, 255)) type = static_cast<std::uint8_t>(*n);
      }
      if (!type) {
        error = "--kavix-controller: a type 0-255 or a model text such as KX883R0M";
        return std::nullopt;
      }
      kavix.controller_type = *type;
      kavix_options = true;
    } else if (name == "--kavix-timing-us") {
      const auto n = number(1'000'000);
      if (!n) return std::nullopt;
      kavix.timing_unit_us = static_cast<unsigned>(*n);
      kavix_options = true;
    } else if (name == "--kavix-bad") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (error = add_kavix_bad_blocks(kavix, *text); !error.empty()) return std::nullopt;
      kavix_options = true;
    } else if (name == "--card-info-result" || name == "--open-card-result") {
      const auto n = number(0xFFFFFFFFull);
      if (!n) return std::nullopt;
      (name == "--card-info-result" ? options.bay.spec.card_info_result : options.bay.spec.open_card_result) =
          static_cast<std::uint32_t>(*n);
    } else if (name == "--sd-sectors") {
      const auto n = number(1ull << 40);
      if (!n) return std::nullopt;
      options.bay.spec.sd_sectors = *n;
    } else if (name == "--card-serial") {
      const auto text = value();
      if (!text) return std::nullopt;
      options.bay.spec.card_serial = *text;
    } else if (name == "--line") {
      const auto n = number(999);
      if (!n) return std::nullopt;
      options.bay.line_ports = static_cast<unsigned>(*n);
    } else if (name == "--replace-delay") {
      const auto n = number(3'600'000);
      if (!n) return std::nullopt;
      options.bay.replace_delay_ms = static_cast<unsigned>(*n);
    } else if (name == "--rework") {
      options.bay.rework = true;
    } else if (name == "--absent") {
      const auto n = number(3'600'000);
      if (!n) return std::nullopt;
      options.bay.absent_ms = static_cast<unsigned>(*n);
    } else if (name == "--stop-after") {
      const auto n = number(1'000'000'000);
      if (!n) return std::nullopt;
      options.bay.stop_after = static_cast<unsigned>(*n);
    } else if (name == "--fault") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (is_kavix_fault(*text)) {
        if (error = add_kavix_fault(kavix, *text); !error.empty()) return std::nullopt;
        kavix_options = true;
      } else if (std::string problem = add_fault(options.bay.spec.faults, *text); !problem.empty()) {
        error = problem;
        return std::nullopt;
      }
    } else if (name == "--fault-port") {
      const auto n = number(998);
      if (!n) return std::nullopt;
      fault_port = static_cast<unsigned>(*n);
    } else if (name == "--link-mbps") {
      const auto text = value();
      if (!text) return std::nullopt;
      const auto rate = parse_positive_real(*text);
      if (!rate) {
        error = "--link-mbps: a positive number";
        return std::nullopt;
      }
      options.bay.spec.timing.link_bytes_per_second = *rate * 1e6;
    } else if (name == "--page-program-us" || name == "--page-read-us" || name == "--block-erase-us") {
      const auto n = number(10'000'000);
      if (!n) return std::nullopt;
      auto& timing = options.bay.spec.timing;
      (name == "--page-program-us" ? timing.page_program_us
       : name == "--page-read-us"  ? timing.page_read_us
                                   : timing.block_erase_us) = static_cast<unsigned>(*n);
    } else if (name == "--tcp") {
      const auto n = number(65535);
      if (!n) return std::nullopt;
      options.tcp_port = static_cast<int>(*n);
    } else if (name == "--reader") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (text->empty() || text->starts_with("/dev/")) {
        error = "--reader: a device path that is not under /dev/";
        return std::nullopt;
      }
      options.readers.push_back(*text);
    } else if (name == "--trace" || name == "--registry" || name == "--socket-dir" || name == "--control") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (text->empty()) {
        error = name + " needs a non-empty value";
        return std::nullopt;
      }
      (name == "--trace"        ? options.trace_file
       : name == "--registry"   ? options.registry_root
       : name == "--socket-dir" ? options.socket_dir
                                : options.control_socket) = *text;
    } else {
      error = "unknown option '" + name + "' (see --help)";
      return std::nullopt;
    }
  }
  const unsigned needed = std::max({1u, options.plugged_at_start, options.bay.line_ports,
                                    fault_port ? *fault_port + 1 : 1u});
  options.bay.instances = instances.value_or(needed);
  if (options.bay.instances < needed) {
    error = "--instances " + std::to_string(options.bay.instances) + " is fewer than the " +
            std::to_string(needed) + " ports asked for";
    return std::nullopt;
  }
  options.bay.fault_port = fault_port;
  if (kavix_options && !kavix_asked) {
    error = "the --kavix-* options need --card kavix";
    return std::nullopt;
  }
  if (kavix_asked && !options.bay.spec.card_serial.empty()) {
    error = "--card-serial: the card of --card kavix has no user area to hold it yet";
    return std::nullopt;
  }
  if (kavix_asked) {
    const std::array<std::optional<std::string>, kavix_chip_positions> only_first{std::string()};
    const auto& chips = kavix_chips ? *kavix_chips : only_first;
    for (unsigned i = 0; i < kavix_chip_positions; ++i) {
      if (!chips[i]) continue;
      kavix.chips[i] = chips[i]->empty() ? options.bay.spec.nand_part : *find_nand_part(*chips[i]);
    }
    kavix.sector_count = options.bay.spec.sd_sectors;
    if (error = check_kavix_blocks(kavix); !error.empty()) return std::nullopt;
    options.bay.spec.kavix = kavix;
  }
  if (options.bay.spec.media == Media::sd && !options.bay.spec.factory_bad_blocks.empty()) {
    error = "--bad-blocks needs NAND media";
    return std::nullopt;
  }
  return options;
}

}  // namespace qvsim
