#pragma once
// kavix-probe tables: the stored bad block tables of a Kavix card.
//   kavix-probe tables write (--port N | --reader PATH) [--config-root DIR]
//     scans the present chips, erases any table the card still holds and
//     writes a new table per chip; prints where each went.
//   kavix-probe tables read (--port N | --reader PATH) [--config-root DIR]
//     reads the tables back; prints the chips without one and the bad blocks
//     and block sets of the others.
// Both print one JSON object (exit 0), or {"error":{"code":..,"message":..}}
// (exit 1); a bad command line exits 2.

#include <string>
#include <vector>

namespace kavix_probe {

// `args` are the words after "tables".
int run_tables_command(const std::vector<std::string>& args);

}  // namespace kavix_probe
