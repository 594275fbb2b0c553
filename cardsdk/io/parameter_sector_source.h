#pragma once
// What the command channel needs of the device slot it serves: the 512-byte
// parameter sector that tells the controller the flash geometry. The flash
// description (a layer above) provides it.

#include "cardsdk/io/maker_protocol.h"

namespace plessa {

class ParameterSectorSource {
 public:
  virtual ~ParameterSectorSource() = default;
  virtual CommandSector parameter_sector() const = 0;
};

}  // namespace plessa
