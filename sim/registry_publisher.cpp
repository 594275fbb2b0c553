/*
 * Names each simulated port's registry instance and writes the values the tool reads for it: the
 * instance subkey, its SymbolicLink string, and a Linked DWORD under its Control subkey.
 */
#include "sim/registry_publisher.h"

#include <cstdio>

#include "platform/registry.h"

namespace qvsim {
namespace {

std::string instance_key(const Instance& instance) {
  return std::string(device_classes_key) + "\\" + instance.key_name;
}

}  // namespace

Instance instance_for_port(unsigned index) {
  char path[96];
  // The port number as three zero-padded digits, so port 3 gives qvsim&003 and names sort in port
  // order.
  std::snprintf(path, sizeof path, "USB#Vid_3a5e&Pid_b007#qvsim&%03u#%.*s", index % 1000,
                static_cast<int>(interface_class.size()), interface_class.data());
  // Both names share the path; only the prefix differs.
  return {std::string("##?#") + path, std::string("\\\\?\\") + path};
}

bool publish_instance(const Instance& instance, bool linked) {
  const std::string key = instance_key(instance);
  // The Control subkey is created first; the && chain stops at the first failed write.
  return platform::registry_create_key(key + "\\#\\Control") &&
         platform::registry_write_string(key + "\\#", "SymbolicLink", instance.symbolic_link) &&
         set_linked(instance, linked);
}

bool set_linked(const Instance& instance, bool linked) {
  return platform::registry_write_dword(instance_key(instance) + "\\#\\Control", "Linked", linked ? 1 : 0);
}

}  // namespace qvsim
