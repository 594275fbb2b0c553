#pragma once
// Publishing simulated devices the way the boot driver registers its
// devices: one subkey per instance under the interface class key, with the
// symbolic link in "#\SymbolicLink" and the DWORD "#\Control\Linked" that
// says whether the device is present.

#include <string>
#include <string_view>

namespace qvsim {

inline constexpr std::string_view interface_class = "{198b2804-759e-4e55-afd9-9184d66f816a}";
inline constexpr std::string_view device_classes_key =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{198b2804-759e-4e55-afd9-9184d66f816a}";

struct Instance {
  std::string key_name;       // "##?#USB#Vid_3a5e&Pid_b007#qvsim&003#{198b...}"
  std::string symbolic_link;  // "\\?\USB#Vid_3a5e&Pid_b007#qvsim&003#{198b...}" (74 characters)
};

// The instance of simulated USB port `index` (0-999): names sort in port order.
Instance instance_for_port(unsigned index);

// Writes the instance's key and link with Linked = `linked`; false on a file
// system error.
bool publish_instance(const Instance& instance, bool linked);
bool set_linked(const Instance& instance, bool linked);

}  // namespace qvsim
