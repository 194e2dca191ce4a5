#pragma once
// One end of a named shared-memory channel to the host editor's plug-in: a data object with
// an array of T followed by 16 guard bytes of value 8, and a companion object (the name plus
// "Info") holding the element count and a recursive lock that works across processes.
//
// Every named object is a file under <base>/boost_interprocess_<USER>/Nuvex_IPC, mapped
// shared and read-write with Boost.Interprocess. Objects are created readable and writable by
// their owner only, and an object or folder that belongs to another user is refused.
//
// The names are fixed for a user, so host runs take turns (CNXIPCTurn below): a host takes an
// exclusive flock(2) on "Nuvex_IPC/__nuvexVistrel.lock" (created 0600 when missing, never
// removed) before it creates its objects and keeps it until it has read the results back and
// removed the names; then it closes the file. While the lock is held, every other entry of
// "Nuvex_IPC" is a name left by a run that died, which the holder removes before it creates.
// A host plug-in of its own does the same:
//     fd = open(".../Nuvex_IPC/__nuvexVistrel.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
//     flock(fd, LOCK_EX);  ... create, start the program, read back, remove ...  close(fd);
// Creating is exclusive: an existing name is never replaced. The program does not take the
// lock; it runs inside its host's turn. Either end removes a name only while it still carries
// the object that end created or opened.
//
// The program notes its parent at start and ends, touching nothing, once that process is gone;
// it leaves alone a channel made after it started. A host may tie the program to its run: it
// writes its process id into IPCParams::reserved and starts the program with the same id in the
// environment (NX_IPC_HOST_PID_ENV), which the program removes from its own. The program then also
// ends (SIGKILL) when the thread that started it ends, so that thread must wait for the program,
// and refuses a record carrying another id. Without the variable (an older host) reserved must be
// 0 or the host's own id: a record naming another process is another run's. Either way a program
// that finds a name replaced by another run while it opens the channels leaves every object as it
// is. The names and the records' layout are the same in both cases.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include <boost/interprocess/file_mapping.hpp>
#include <boost/interprocess/mapped_region.hpp>

#include "nxhostrecords.h"

enum {
    CNXIPC_MEMALLOC_FAILURE = -1000,
    CNXIPC_NOT_MAPPED = -1001,
    CNXIPC_UNLOCK_FAILURE = -1002,
    CNXIPC_SHM_OPEN_NOT_READY = -1004,
    CNXIPC_VERIFY_FAILURE = -1005,
    CNXIPC_NEWALLOC_FAILURE = -1006
};

enum { NX_IPC_GUARD_BYTES = 16, NX_IPC_GUARD_VALUE = 8 };

// Folder handling shared by every channel end.
namespace nxipc {
// "/tmp", or when it does not exist the first of "TMPDIR", "TMP", "TEMP" that exists.
std::string baseFolder();
// <base>/boost_interprocess_<USER>; throws CNXIPC_SHM_OPEN_NOT_READY for a user name that would
// leave the base folder.
std::string userFolder();
// <base>/boost_interprocess_<USER>/Nuvex_IPC, where the channels live; nothing is made.
std::string channelFolder();
// Makes sure the per-user folder and its "Nuvex_IPC" exist, belong to this user and are private,
// deletes every other entry of the per-user folder and returns the "Nuvex_IPC" path. Throws
// boost's interprocess_exception when a folder cannot be made or is not this user's.
std::string prepareFolder();
// Takes the lock once without waiting: 0 taken (or taken once more by its owner), 1 held by
// another owner, CNXIPC_NOT_MAPPED without a companion.
int lock(IPCInfo* info);
// Releases one level: 0, CNXIPC_NOT_MAPPED, or CNXIPC_UNLOCK_FAILURE for a caller that is not
// the owner (nothing changes then).
int unlock(IPCInfo* info);
// The caller's identity as the lock records it.
std::int32_t selfPid();
std::uint32_t selfThread();
// True when the lock is held by a process that no longer exists.
bool ownerGone(const IPCInfo* info);
// Tries the lock until it is taken (0), sleeping a few milliseconds between tries; gives up
// after timeoutSeconds (1) or when its owner no longer exists (2). Negative: the lock's error.
int waitLock(IPCInfo* info, double timeoutSeconds);
// Takes over a lock whose owner process no longer exists: 0 when the caller now owns it (one
// level), 1 when it is not such a lock or another process took it first.
int takeOverLock(IPCInfo* info);
// Which file a name carried when this end created or opened it.
struct ObjectId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
    double born = -1;  // birth time (seconds since the epoch) where the file system keeps it, else -1
};
// Creates a new private file of the given size, never one that exists; throws
// CNXIPC_NEWALLOC_FAILURE when it cannot be created and CNXIPC_MEMALLOC_FAILURE when it cannot
// be sized.
ObjectId createObjectFile(const std::string& path, std::uint64_t size);
// Throws CNXIPC_SHM_OPEN_NOT_READY unless the open file is a regular file of this user.
void checkOwned(const boost::interprocess::file_mapping& object, const char* name);
// The file an open object is.
ObjectId idOf(const boost::interprocess::file_mapping& object);
// Unlinks path only while it names the file `id` (another run may have made a new one since).
void removeIfSame(const std::string& path, const ObjectId& id);
}  // namespace nxipc

// A host run's turn on the user's channel: the exclusive lock on NX_IPC_TURN_LOCK in the
// channel folder, held for the object's life. Taking it removes the names a dead run left.
class CNXIPCTurn {
public:
    // Waits up to timeoutSeconds for the turn; held() says whether it came. Throws boost's
    // interprocess_exception when the folders or the lock file are not this user's.
    explicit CNXIPCTurn(double timeoutSeconds);
    ~CNXIPCTurn();
    CNXIPCTurn(const CNXIPCTurn&) = delete;
    CNXIPCTurn& operator=(const CNXIPCTurn&) = delete;

    bool held() const { return fd >= 0; }

private:
    int fd;
};

template <typename T>
class CNXIPC {
public:
    CNXIPC(const char* name, unsigned long count);
    ~CNXIPC();
    CNXIPC(const CNXIPC&) = delete;
    CNXIPC& operator=(const CNXIPC&) = delete;

    void createSharedMem();
    void openSharedMem();
    T* getDataPtr() { return data; }

    // Only the parameter channel is locked.
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, IPCParams>::value>>
    int lock() {
        return nxipc::lock(info);
    }
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, IPCParams>::value>>
    int unlock() {
        return nxipc::unlock(info);
    }
    // Only the byte channels carry a guard check: 0 when the 16 bytes after count elements are
    // all 8; CNXIPC_VERIFY_FAILURE otherwise, also when the object is too short to hold them.
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, unsigned char>::value>>
    int verifyMem() {
        const std::size_t n = mappedBytes();
        if (data == nullptr || n < std::size_t(count) + NX_IPC_GUARD_BYTES) return CNXIPC_VERIFY_FAILURE;
        for (std::size_t i = 0; i < NX_IPC_GUARD_BYTES; ++i)
            if (data[count + i] != NX_IPC_GUARD_VALUE) return CNXIPC_VERIFY_FAILURE;
        return 0;
    }

    unsigned long getCount() const { return count; }
    IPCInfo* getInfoPtr() { return info; }
    // True while both names still carry the objects this end created or opened: false once
    // another run has replaced them.
    bool stillNamed() const;
    // True when the file system says either object was made after `t` (seconds since the epoch).
    bool bornAfter(double t) const { return infoId.born > t || dataId.born > t; }
    // Leaves both names in place when this end goes: objects found to be another run's are
    // not ours to remove.
    void disown() { folder.clear(); }
    // Bytes of the data mapping, guard included: what may be read, whatever count claims.
    std::size_t mappedBytes() const { return dataRegion.get_size(); }

private:
    void map();
    // Unmaps, closes and removes the names this end made or opened, while they still carry
    // those objects.
    void release();

    const char* name;
    const char* infoNameText;
    std::string infoName;
    std::uint32_t count;
    T* data;
    IPCInfo* info;
    boost::interprocess::file_mapping infoObject, dataObject;
    boost::interprocess::mapped_region infoRegion, dataRegion;
    std::string folder;
    nxipc::ObjectId infoId, dataId;
};

extern template class CNXIPC<IPCParams>;
extern template class CNXIPC<unsigned char>;
