#pragma once
// Process-wide values of the game (static flags, singleton handles, time stamps) start over
// when the process does. A relaunch within one program run calls this between engines.
void ResetProcessState();
