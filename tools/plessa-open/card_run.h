#pragma once
// One opening of a card through the card library loaded by name, in the
// operator program's order: open the handle; if the code is 0 read the card
// information; if it is still 0 open the card; close the handle in every
// case; the code and message after that are the result of the whole run.

#include <optional>
#include <string>

namespace plessa_open {

struct CardRun {
  int code = 0;
  std::string message;                    // UTF-8 (the library hands out GBK)
  std::optional<std::string> controller;  // null when the library had none
  std::optional<std::string> flash_id;
};

// Loads "Plessa.dll" (libplessa.so beside this program, else the standard
// search) and binds its eight exports. Nothing, with `error` set, when the
// library or an export is missing.
std::optional<CardRun> run_card_opening(int index, const std::wstring& path, std::string& error);

}  // namespace plessa_open
