// The exit codes of kmvox, as its help text lists them.
#pragma once

enum kmVoxExit : int {
    kmVoxExitOk = 0,
    kmVoxExitFailed = 1,         // the engine could not open or start what was asked
    kmVoxExitUsage = 2,          // bad command line
    kmVoxExitSerialNotFound = 3, // no microphone with the serial number of --sn
    kmVoxExitNoMicrophone = 4,   // no microphone at all
    kmVoxExitOutputRange = 5,    // --output beyond the list of outputs
    kmVoxExitNoSoundServer = 6,  // no sound server reachable
};
