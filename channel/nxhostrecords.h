#pragma once
// Records shared with the host editor's plug-in through the channel "__nuvexVistrel_param".
// Their offsets, widths and padding are a format both sides rely on: packed to 4 bytes, so
// the doubles of piParam sit at 4-byte alignment inside IPCParams.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)

enum { PIPARAM_VALUES = 25, PIPARAM_TEXTS = 4, PIPARAM_TEXT_LEN = 100, IPC_MESSAGE_LEN = 258 };

struct piParam {
    std::int32_t filterRow;                      // row of the selected filter in the filter list
    char effectName[PIPARAM_TEXT_LEN];           // NUL-terminated filter name
    double value[PIPARAM_VALUES];                // number slots
    char text[PIPARAM_TEXTS][PIPARAM_TEXT_LEN];  // text slots, each NUL-terminated
};

struct IPCParams {
    std::uint8_t runMode;           // 0 apply at once, 1 show window, 2 show and load host values
    std::uint8_t status;            // written back: 0 applied, 1 cancelled, 2 failed
    char message[IPC_MESSAGE_LEN];  // failure text with status 2, at most 257 characters
    std::int32_t width;
    std::int32_t height;
    std::int32_t reserved;    // the host's process id, or 0 from an older host
    std::int32_t rowBytes;    // bytes per row of each plane
    std::int32_t depthCode;   // 1 or 2
    std::int32_t layoutCode;  // 1, or anything else
    piParam param;
    std::int32_t iccSize;  // bytes in "__nuvexVistrel_srcIcc"; 0 or less: none
};

// Companion object of every channel: element count and the in-memory form of the
// interprocess recursive lock.
struct IPCInfo {
    std::uint32_t count;
    std::uint32_t lockWord;        // 0 free, 1 held; changed only by compare-and-swap
    std::uint32_t recursionCount;  // 0 when free
    std::int32_t ownerPid;         // 0 when free
    std::uint32_t ownerThread;     // 0 when free
};

#pragma pack(pop)

static_assert(sizeof(piParam) == 704, "piParam is 704 bytes");
static_assert(offsetof(piParam, effectName) == 4, "piParam layout");
static_assert(offsetof(piParam, value) == 104, "piParam layout");
static_assert(offsetof(piParam, text) == 304, "piParam layout");
static_assert(sizeof(IPCParams) == 992, "IPCParams is 992 bytes");
static_assert(offsetof(IPCParams, status) == 1, "IPCParams layout");
static_assert(offsetof(IPCParams, message) == 2, "IPCParams layout");
static_assert(offsetof(IPCParams, width) == 260, "IPCParams layout");
static_assert(offsetof(IPCParams, height) == 264, "IPCParams layout");
static_assert(offsetof(IPCParams, rowBytes) == 272, "IPCParams layout");
static_assert(offsetof(IPCParams, depthCode) == 276, "IPCParams layout");
static_assert(offsetof(IPCParams, layoutCode) == 280, "IPCParams layout");
static_assert(offsetof(IPCParams, param) == 284, "IPCParams layout");
static_assert(offsetof(IPCParams, iccSize) == 988, "IPCParams layout");
static_assert(sizeof(IPCInfo) == 20, "IPCInfo is 20 bytes");

// Channel names; each has a companion named after it plus "Info".
#define NX_IPC_PARAM "__nuvexVistrel_param"
#define NX_IPC_PLANE0 "__nuvexVistrel_plane0"
#define NX_IPC_PLANE1 "__nuvexVistrel_plane1"
#define NX_IPC_PLANE2 "__nuvexVistrel_plane2"
#define NX_IPC_SRCICC "__nuvexVistrel_srcIcc"
// The file beside them whose exclusive lock is a host run's turn on the channel (CNXIPCTurn).
#define NX_IPC_TURN_LOCK "__nuvexVistrel.lock"
// Environment variable through which a host hands the program its own process id (decimal),
// the same id it writes into IPCParams::reserved. The program then ends with its host's starting
// thread and refuses a record another process made; without it a record of 0 or of its parent is served.
#define NX_IPC_HOST_PID_ENV "NXIPC_HOST_PID"

// Mode code handed to the main window in a host run: 0x10, 0x11, 0x20 or 0x21 for the
// supported depth codes. Callers check the depth code first.
inline int nxHostModeCode(int depthCode, int layoutCode) {
    return 16 * depthCode + (layoutCode == 1 ? 0 : 1);
}

// Text slots are fixed 100-byte fields: reading stops at the field's end even without a NUL,
// writing truncates and always terminates.
inline std::size_t nxFieldLength(const char* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    return n;
}
inline void nxFieldWrite(char* field, std::size_t size, const char* src, std::size_t len) {
    if (size == 0) return;
    if (len > size - 1) len = size - 1;
    for (std::size_t i = 0; i < len; ++i) field[i] = src[i];
    field[len] = '\0';
}

// The record a stand-alone run starts from.
void nxDefaultHostRecord(piParam* p);
