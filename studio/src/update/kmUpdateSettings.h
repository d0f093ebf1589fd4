// Where the update check asks, from the studio's settings ("Settings" under
// Software\KELMARINE\kmVoxBench2):
//   "UpdateAddress" (text): the server's base address; absent: kmUpdateDefaultAddress;
//                           empty: the check is switched off.
//   "UpdateTimeout" (number): each request's transfer time-out in milliseconds;
//                             absent or 0: 10000; at most 60000.
#pragma once

#include "CUpdateChecker.h"

class CRegistryStore;

inline constexpr const char* kmUpdateDefaultAddress = "https://www.kelmarine.example";

kmUpdateConfig kmReadUpdateConfig(const CRegistryStore& store);
