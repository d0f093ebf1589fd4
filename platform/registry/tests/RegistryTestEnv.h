// A private registry and sysfs for each test: KM_REGISTRY_ROOT and KM_SYSFS_ROOT
// point into a temporary folder, so that no test reads or writes the user's
// own settings or the machine's devices.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "FakeSysfs.h"
#include "kmPlatform/CRegistryStore.h"

namespace kmtest {

class RegistryTest : public ::testing::Test {
protected:
    RegistryTest()
        : registryDir(tmp / "registry"), registryRoot("KM_REGISTRY_ROOT", registryDir),
          sysfsRootEnv("KM_SYSFS_ROOT", sysfs.Root()) {}

    // A store as a program builds it, from the environment.
    static CRegistryStore Store() { return CRegistryStore(); }
    std::string HiveFile(kmRegHive hive) const { return Store().HiveFile(hive); }
    static std::string ReadFile(const std::string& path) { return kmtest::ReadFile(path); }

    CTempDir tmp;
    CFakeSysfs sysfs;
    std::string registryDir;
    CEnvGuard registryRoot;
    CEnvGuard sysfsRootEnv;
};

} // namespace kmtest
