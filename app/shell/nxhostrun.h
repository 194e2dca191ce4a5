#pragma once
#include <cstdint>
#include <string>

// The two ways the program runs after its common start-up. Both own the engine holder and the
// trace from here on and delete them before they return.
class NXApp;
class NXMainWindowFactory;

// The process id a host hands over in NX_IPC_HOST_PID_ENV (a decimal number above 0); 0 when
// it hands none over, as an older host plug-in does. Read once by nxStayWithHost.
std::int32_t nxHostPid();
// First thing of a host run: notes the host id (and removes the variable from the environment,
// so nothing this program starts inherits it), the parent and the start time. The program ends
// without touching anything (exit code -1) once that parent has gone, whatever the host. With a
// host id that is the parent, it is also ended (SIGKILL) when the thread that started it ends;
// false comes back when that host is gone already.
bool nxStayWithHost();
// Why a record whose maker wrote `recordId` into IPCParams::reserved is not this run's; empty
// when it is. With the host's id as parent, the record must carry it. Otherwise a record id of 0
// (an older host's) or of the parent is taken, any other is not.
std::string nxForeignChannel(std::int32_t recordId);
// Seconds since the epoch no earlier than the program's start: channels made after it are not
// its host's.
double nxProgramStartBound();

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
