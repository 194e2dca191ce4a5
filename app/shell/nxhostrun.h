#pragma once
#include <cstdint>

// The two ways the program runs after its common start-up. Both own the engine holder and the
// trace from here on and delete them before they return.
class NXApp;
class NXMainWindowFactory;

// The process id a host hands over in NX_IPC_HOST_PID_ENV (a decimal number above 0); 0 when
// it hands none over, as an older host plug-in does.
std::int32_t nxHostPid();
// First thing of a host run. With a host id: the program is ended (SIGKILL) when the thread that
// started it ends, and false comes back when that parent is gone already, or is not the host
// (the program must then end without touching anything). Without one: true.
bool nxStayWithHost();

// Run for the host editor: image, profile and record from the shared-memory channels, result,
// status and record back into them. 0 when a run took place, -1 on a failure.
int nxRunForHost(NXApp& app, NXMainWindowFactory& factory);
// Run on the image file named by argv[2] through the module "nxImageIO"; the file is
// overwritten with the result on OK. 0 when a run took place, -1 on a failure.
int nxRunStandAlone(NXApp& app, int argc, char** argv, NXMainWindowFactory& factory);

// The run mode the host has written into its parameter channel, read without taking the lock
// and without touching the channel; -1 when there is no channel of this user.
int nxPeekHostRunMode();

// Deletes the engine holder and the trace; both global pointers end up null.
void nxDropEngineAndTrace(NXMainWindowFactory& factory);
// Seconds a host run waits for the parameter channel's lock: NXIPC_LOCK_TIMEOUT, else 60.
double nxHostLockTimeout();
