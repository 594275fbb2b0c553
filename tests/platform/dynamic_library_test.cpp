/*
 * Tests DynamicLibrary. Windows library names map to host file names. Libraries load from the
 * program's folder, functions bind by name, a move hands over the open library, and error texts
 * name what was asked for.
 */
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace platform {
namespace {

TEST(DynamicLibrary, WindowsNamesMapToHostFileNames) {
  // The .dll suffix is dropped whatever its case, the name is lowercased, and "lib" and ".so" are
  // added. A name already in host form stays as it is.
  EXPECT_EQ(DynamicLibrary::host_file_name("Plessa.dll"), "libplessa.so");
  EXPECT_EQ(DynamicLibrary::host_file_name("PLESSA.DLL"), "libplessa.so");
  EXPECT_EQ(DynamicLibrary::host_file_name("Plessa"), "libplessa.so");
  EXPECT_EQ(DynamicLibrary::host_file_name("libplessa.so"), "libplessa.so");
}

TEST(DynamicLibrary, LoadsBesideTheProgramAndBindsByName) {
  // Loads the probe library, whose probe_twice doubles its argument, by its Windows-style name.
  DynamicLibrary library("PlatformProbe.dll");
  ASSERT_TRUE(library.is_open()) << library.error();
  EXPECT_EQ(library.path(), program_directory() / "libplatformprobe.so");
  auto* twice = library.function<int(int)>("probe_twice");
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice(21), 42);

  // A missing symbol gives null, and the error names both the symbol and the library name that was
  // asked for.
  EXPECT_EQ(library.symbol("NoSuchEntryPoint"), nullptr);
  EXPECT_NE(library.error().find("NoSuchEntryPoint"), std::string::npos) << library.error();
  EXPECT_NE(library.error().find("PlatformProbe.dll"), std::string::npos) << library.error();

  DynamicLibrary moved = std::move(library);
  EXPECT_TRUE(moved.is_open());
  EXPECT_FALSE(library.is_open());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
}

TEST(DynamicLibrary, MissingLibrarySaysWhichOne) {
  DynamicLibrary library;
  EXPECT_FALSE(library.open("NoSuchLibrary.dll"));
  EXPECT_FALSE(library.is_open());
  EXPECT_NE(library.error().find("NoSuchLibrary.dll"), std::string::npos) << library.error();
  // The error names both the requested name and the host file name it mapped to, so a reader can
  // see where it looked.
  EXPECT_NE(library.error().find("libnosuchlibrary.so"), std::string::npos) << library.error();
  EXPECT_EQ(library.symbol("probe_twice"), nullptr);
}

}  // namespace
}  // namespace platform
