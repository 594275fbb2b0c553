#pragma once
// Disk back ends: the sector interface (CStorageCmd) with a device handle
// behind it.

#include <cstdint>
#include <string>

#include "cardsdk/base/storage_cmd.h"

namespace plessa {

// A back end with its device handle: open(path) ... close(). Destroying a
// back end closes its handle.
class CDiskIo : public CStorageCmd {
 public:
  // Closes any open handle, then opens `path`. Failure throws CError -1
  // "[Error] : Cannot open USB drive, <path>".
  virtual void open(const std::wstring& path) = 0;
  // Closes the handle if it is open; never fails.
  virtual void close() = 0;
  virtual bool is_open() const = 0;
};

}  // namespace plessa
