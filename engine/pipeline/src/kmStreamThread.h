// Helpers of the stream threads.
#pragma once

// Raises the calling thread's scheduling priority for audio: real-time
// round-robin where the system allows it, else a lower nice value, else
// nothing (quietly). Returns true when something was raised.
bool kmRaiseAudioThreadPriority();

// Writes a failure text of stream set-up to the debugger output (stderr here).
void kmDebugOutput(const wchar_t* text);
