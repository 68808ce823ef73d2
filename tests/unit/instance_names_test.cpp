// The names the single-instance exchange finds a running copy by come from
// the program's configuration: the lock is named after the identifier, its
// private folder after the package name.
#include <gtest/gtest.h>

#include "app_context.hpp"

#if !defined(_WIN32)
#include <unistd.h>

#include "instance_client.hpp"

TEST(InstanceNames, PrivateFolderIsThePackageNameAndTheUser) {
  EXPECT_EQ(korvo::instance::instance_folder_name(), std::string(kestrune::kPackageName) + "-" + std::to_string(getuid()));
  EXPECT_EQ(korvo::instance::instance_folder_name(), "kestrune-" + std::to_string(getuid()));
}
#endif
