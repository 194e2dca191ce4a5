#include "nxipc.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>
#include <limits>

#include <boost/interprocess/exceptions.hpp>

#include "nxfiletrace.h"
#include "nxp/system.h"

namespace bip = boost::interprocess;

namespace nxipc {

namespace {

const char kChannelFolder[] = "Nuvex_IPC";

bool isDir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void fail(const std::string& what) { throw bip::interprocess_exception(what.c_str()); }

// What a file that is not a regular file is.
const char* kindOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO (named pipe)";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISREG(st.st_mode)) return "a regular file";
    return "a device file";
}

// Every refusal of a channel folder or of the lock file names it, says what is wrong and how to
// clear it: nothing the user did not make here is removed behind their back.
[[noreturn]] void refuse(const char* role, const std::string& path, const std::string& what,
                         const std::string& clear) {
    fail(std::string("the channel's ") + role + " " + path + " " + what + "; " + clear +
         ", then start the run again");
}

[[noreturn]] void refuseErrno(const char* role, const std::string& path, const char* what, int err,
                              const std::string& clear) {
    refuse(role, path, std::string(what) + " (" + std::strerror(err) + ")", clear);
}

std::string removeHint(const std::string& path, bool folder) {
    return std::string("remove it (rm ") + (folder ? "-r " : "") + "'" + path + "')";
}

// Refuses anything but a folder (wantFolder) or a regular file (otherwise) of this user.
void checkKind(const char* role, const std::string& path, const struct stat& st, bool wantFolder) {
    if (wantFolder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        refuse(role, path,
               std::string("is ") + kindOf(st) + ", not " + (wantFolder ? "a folder" : "a regular file"),
               removeHint(path, S_ISDIR(st.st_mode)));
    if (st.st_uid != ::geteuid())
        refuse(role, path, "belongs to another user (uid " + std::to_string(st.st_uid) + ")",
               "have that user or root remove it");
}

// A folder the channel lives in: created private when missing; an existing one must be a real
// folder (not a link) of this user, and loses any group or other access.
void ensurePrivateFolder(const std::string& path) {
    const char* role = "folder";
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        refuseErrno(role, path, "cannot be made", errno, "make sure its parent folder may be written");
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        refuseErrno(role, path, "cannot be reached", errno, "check its parent folder's permissions");
    checkKind(role, path, st, true);
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        refuseErrno(role, path, "cannot be made private", errno,
                    "make it private (chmod 700 '" + path + "') or " + removeHint(path, true));
}

// Every entry of the per-user folder but the channel folder goes; stop at the first that
// will not (a link is removed itself, never followed).
void cleanUserFolder(const std::string& userDir) {
    DIR* d = ::opendir(userDir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> victims;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 ||
            std::strcmp(e->d_name, kChannelFolder) == 0)
            continue;
        victims.push_back(userDir + "/" + e->d_name);
    }
    ::closedir(d);
    for (const std::string& v : victims) {
        std::error_code ec;
        std::filesystem::remove_all(v, ec);
        if (ec) break;
    }
}

}  // namespace

std::string baseFolder() {
    if (isDir("/tmp")) return "/tmp";
    for (const char* alt : {"TMPDIR", "TMP", "TEMP"})
        if (isDir(alt)) return alt;
    return "/tmp";
}

std::string userFolder() {
    const char* env = std::getenv("USER");
    const std::string user = env ? env : "";
    // The name becomes part of a path whose other entries are deleted: it must stay one
    // path component.
    if (user.find('/') != std::string::npos || user == "." || user == "..") {
        NXTRACE("NB-OpenSharedMem(), exception CNXIPC_SHM_OPEN_NOT_READY", "USER is not a plain name");
        throw int(CNXIPC_SHM_OPEN_NOT_READY);
    }
    return baseFolder() + "/boost_interprocess_" + user;
}

std::string channelFolder() { return userFolder() + "/" + kChannelFolder; }

namespace {

std::string ensureFolders() {
    ensurePrivateFolder(userFolder());
    const std::string channelDir = channelFolder();
    ensurePrivateFolder(channelDir);
    return channelDir;
}

// The file's inode flags (FS_*_FL), 0 when they cannot be read.
int inodeFlags(const std::string& path) {
    const int f = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) return 0;
    int flags = 0;
    if (::ioctl(f, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
    ::close(f);
    return flags;
}

// The lock file, opened read-write and created 0600 when missing. Whatever else stands under
// its name is refused before it is opened: a link is never followed, a FIFO or device never
// opened. `st` describes the open file.
int openLockFile(const std::string& path, struct stat& st) {
    const char* role = "lock file";
    if (::lstat(path.c_str(), &st) == 0) checkKind(role, path, st, false);
    const int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (f < 0) {
        const int err = errno;
        if (err == ELOOP || err == EISDIR)
            refuse(
                role, path,
                err == ELOOP ? "is a symbolic link, not a regular file" : "is a folder, not a regular file",
                removeHint(path, err == EISDIR));
        if (err == EACCES || err == EPERM) {
            // Neither chmod nor rm clears these flags: only chattr, as root.
            const int flags = inodeFlags(path);
            if (flags & FS_IMMUTABLE_FL)
                refuse(role, path, "is immutable (chattr +i)",
                       "clear the flag (chattr -i '" + path + "', as root)");
            if (flags & FS_APPEND_FL)
                refuse(role, path, "is append-only (chattr +a)",
                       "clear the flag (chattr -a '" + path + "', as root)");
        }
        if (err == EACCES || err == EPERM)
            refuseErrno(role, path, "cannot be opened for writing", err,
                        "make it writable (chmod 600 '" + path + "') or " + removeHint(path, false));
        refuseErrno(role, path, "cannot be opened", err, removeHint(path, false));
    }
    // Made anew between the look and the open: the open file itself must pass.
    if (::fstat(f, &st) != 0) {
        const int err = errno;
        ::close(f);
        refuseErrno(role, path, "cannot be read", err, removeHint(path, false));
    }
    try {
        checkKind(role, path, st, false);
    } catch (...) {
        ::close(f);
        throw;
    }
    return f;
}

}  // namespace

std::string prepareFolder() {
    const std::string channelDir = ensureFolders();
    cleanUserFolder(userFolder());
    return channelDir;
}

std::int32_t selfPid() { return static_cast<std::int32_t>(::getpid()); }
std::uint32_t selfThread() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

int lock(IPCInfo* info) {
    if (info == nullptr) return CNXIPC_NOT_MAPPED;
    const std::int32_t pid = selfPid();
    const std::uint32_t tid = selfThread();
    if (__atomic_load_n(&info->ownerPid, __ATOMIC_ACQUIRE) == pid &&
        __atomic_load_n(&info->ownerThread, __ATOMIC_ACQUIRE) == tid) {
        if (info->recursionCount == std::numeric_limits<std::uint32_t>::max())
            throw bip::interprocess_exception(bip::error_info(bip::other_error));
        ++info->recursionCount;
        return 0;
    }
    std::uint32_t expected = 0;
    if (__atomic_compare_exchange_n(&info->lockWord, &expected, 1u, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
        __atomic_store_n(&info->ownerPid, pid, __ATOMIC_RELEASE);
        __atomic_store_n(&info->ownerThread, tid, __ATOMIC_RELEASE);
        info->recursionCount = 1;
        return 0;
    }
    return 1;
}

int unlock(IPCInfo* info) {
    if (info == nullptr) return CNXIPC_NOT_MAPPED;
    if (__atomic_load_n(&info->ownerPid, __ATOMIC_ACQUIRE) != selfPid() ||
        __atomic_load_n(&info->ownerThread, __ATOMIC_ACQUIRE) != selfThread())
        return CNXIPC_UNLOCK_FAILURE;
    if (--info->recursionCount != 0) return 0;
    __atomic_store_n(&info->ownerPid, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&info->ownerThread, 0u, __ATOMIC_RELEASE);
    std::uint32_t expected = 1;
    __atomic_compare_exchange_n(&info->lockWord, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    return 0;
}

namespace {

// The id of a held lock's owner when that process no longer exists, else 0.
std::int32_t deadOwner(const IPCInfo* info) {
    if (info == nullptr || __atomic_load_n(&info->lockWord, __ATOMIC_ACQUIRE) == 0) return 0;
    const std::int32_t pid = __atomic_load_n(&info->ownerPid, __ATOMIC_ACQUIRE);
    // The owner writes its id right after it wins the word: no id yet means a live taker.
    if (pid <= 0) return 0;
    return ::kill(pid, 0) != 0 && errno == ESRCH ? pid : 0;
}

}  // namespace

bool ownerGone(const IPCInfo* info) { return deadOwner(info) != 0; }

int waitLock(IPCInfo* info, double timeoutSeconds) {
    const double start = nxpMonotonicSeconds();
    for (;;) {
        const int r = lock(info);
        if (r <= 0) return r;
        if (ownerGone(info)) return 2;
        if (nxpMonotonicSeconds() - start >= timeoutSeconds) return 1;
        ::usleep(2000);
    }
}

int takeOverLock(IPCInfo* info) {
    // The id found dead is the one swapped: a taker that came first has put a live id there.
    std::int32_t dead = deadOwner(info);
    if (dead == 0) return 1;
    if (!__atomic_compare_exchange_n(&info->ownerPid, &dead, selfPid(), false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE))
        return 1;
    __atomic_store_n(&info->ownerThread, selfThread(), __ATOMIC_RELEASE);
    info->recursionCount = 1;
    return 0;
}

ObjectId createObjectFile(const std::string& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        NXTRACE("NB-createSharedMem(), CNXIPC_NEWALLOC_FAILURE", std::strerror(errno));
        throw int(CNXIPC_NEWALLOC_FAILURE);
    }
    struct stat st;
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        ::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fstat(fd, &st) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        NXTRACE("NB-createSharedMem(), exception", "CNXIPC_MEMALLOC_FAILURE");
        throw int(CNXIPC_MEMALLOC_FAILURE);
    }
    ::close(fd);
    return {st.st_dev, st.st_ino, true};
}

void checkOwned(const bip::file_mapping& object, const char* name) {
    struct stat st;
    const int fd = object.get_mapping_handle().handle;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        NXTRACE("NB-OpenSharedMem(), exception CNXIPC_SHM_OPEN_NOT_READY", name);
        throw int(CNXIPC_SHM_OPEN_NOT_READY);
    }
}

ObjectId idOf(const bip::file_mapping& object) {
    const int fd = object.get_mapping_handle().handle;
    struct stat st;
    if (::fstat(fd, &st) != 0) return {};
    ObjectId id{st.st_dev, st.st_ino, true, -1};
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        id.born = double(sx.stx_btime.tv_sec) + 1e-9 * sx.stx_btime.tv_nsec;
    return id;
}

void removeIfSame(const std::string& path, const ObjectId& id) {
    struct stat st;
    if (!id.known || ::lstat(path.c_str(), &st) != 0 || st.st_dev != id.dev || st.st_ino != id.ino) return;
    ::unlink(path.c_str());
}

}  // namespace nxipc

CNXIPCTurn::CNXIPCTurn(double timeoutSeconds) : fd(-1) {
    const std::string dir = nxipc::ensureFolders();
    const std::string path = dir + "/" NX_IPC_TURN_LOCK;
    const double start = nxpMonotonicSeconds();
    for (;;) {
        struct stat st;
        const int f = nxipc::openLockFile(path, st);
        int r;
        while ((r = ::flock(f, LOCK_EX | LOCK_NB)) != 0 && errno == EWOULDBLOCK) {
            if (nxpMonotonicSeconds() - start >= timeoutSeconds) {
                ::close(f);
                return;
            }
            ::usleep(5000);
        }
        if (r != 0) {
            const int err = errno;
            ::close(f);
            nxipc::refuseErrno("lock file", path, "cannot be locked", err, nxipc::removeHint(path, false));
        }
        // A lock file removed or replaced while we waited locks nothing: take the one there now.
        struct stat now;
        if (::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            fd = f;
            break;
        }
        ::close(f);
    }
    // Nobody else holds the turn: whatever names are here were left by a run that died.
    if (DIR* d = ::opendir(dir.c_str())) {
        std::vector<std::string> left;
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
                std::strcmp(e->d_name, NX_IPC_TURN_LOCK) != 0)
                left.push_back(dir + "/" + e->d_name);
        ::closedir(d);
        for (const std::string& l : left) ::unlink(l.c_str());
    }
}

CNXIPCTurn::~CNXIPCTurn() {
    if (fd >= 0) ::close(fd);
}

template <typename T>
CNXIPC<T>::CNXIPC(const char* name_, unsigned long count_)
    : name(name_),
      infoNameText(nullptr),
      infoName(std::string(name_) + "Info"),
      count(static_cast<std::uint32_t>(count_)),
      data(nullptr),
      info(nullptr) {
    infoNameText = infoName.c_str();
    try {
        if (count != 0)
            createSharedMem();
        else
            openSharedMem();
    } catch (...) {
        // No destructor runs for a constructor that throws: the names must go here.
        release();
        throw;
    }
}

template <typename T>
CNXIPC<T>::~CNXIPC() {
    release();
}

template <typename T>
void CNXIPC<T>::release() {
    data = nullptr;
    info = nullptr;
    infoRegion = bip::mapped_region();
    dataRegion = bip::mapped_region();
    infoObject = bip::file_mapping();
    dataObject = bip::file_mapping();
    if (!folder.empty()) {
        nxipc::removeIfSame(folder + "/" + name, dataId);
        nxipc::removeIfSame(folder + "/" + infoName, infoId);
    }
}

template <typename T>
void CNXIPC<T>::map() {
    infoRegion = bip::mapped_region(infoObject, bip::read_write);
    dataRegion = bip::mapped_region(dataObject, bip::read_write);
    if (infoRegion.get_size() < sizeof(IPCInfo)) {
        NXTRACE("NB-OpenSharedMem(), exception CNXIPC_SHM_OPEN_NOT_READY", infoNameText);
        throw int(CNXIPC_SHM_OPEN_NOT_READY);
    }
    data = static_cast<T*>(dataRegion.get_address());
    info = static_cast<IPCInfo*>(infoRegion.get_address());
}

template <typename T>
void CNXIPC<T>::createSharedMem() {
    folder = nxipc::prepareFolder();
    const std::string infoPath = folder + "/" + infoName;
    const std::string dataPath = folder + "/" + name;
    // Never over an existing name: it may be a live run's. A dead run's names are gone once
    // the host has its turn.
    const std::uint64_t dataBytes = std::uint64_t(count) * sizeof(T);
    infoId = nxipc::createObjectFile(infoPath, sizeof(IPCInfo));
    dataId = nxipc::createObjectFile(dataPath, dataBytes + NX_IPC_GUARD_BYTES);
    try {
        infoObject = bip::file_mapping(infoPath.c_str(), bip::read_write);
        dataObject = bip::file_mapping(dataPath.c_str(), bip::read_write);
    } catch (const std::exception& e) {
        NXTRACE("NB-createSharedMem(), CNXIPC_NEWALLOC_FAILURE", e.what());
        throw int(CNXIPC_NEWALLOC_FAILURE);
    }
    const nxipc::ObjectId infoNow = nxipc::idOf(infoObject), dataNow = nxipc::idOf(dataObject);
    if (infoNow.dev != infoId.dev || infoNow.ino != infoId.ino || dataNow.dev != dataId.dev ||
        dataNow.ino != dataId.ino) {
        NXTRACE("NB-createSharedMem(), CNXIPC_NEWALLOC_FAILURE", "an object was replaced while it was made");
        throw int(CNXIPC_NEWALLOC_FAILURE);
    }
    map();
    unsigned char* guard = reinterpret_cast<unsigned char*>(data) + dataBytes;
    std::memset(guard, NX_IPC_GUARD_VALUE, NX_IPC_GUARD_BYTES);
    info->lockWord = 0;
    info->recursionCount = 0;
    info->ownerPid = 0;
    info->ownerThread = 0;
    info->count = count;
}

template <typename T>
void CNXIPC<T>::openSharedMem() {
    if (info != nullptr) return;
    const std::string dir = nxipc::prepareFolder();
    try {
        infoObject = bip::file_mapping((dir + "/" + infoName).c_str(), bip::read_write);
        nxipc::checkOwned(infoObject, infoNameText);
        dataObject = bip::file_mapping((dir + "/" + name).c_str(), bip::read_write);
        nxipc::checkOwned(dataObject, name);
    } catch (int) {
        throw;
    } catch (const bip::interprocess_exception& e) {
        NXTRACE("NB-OpenSharedMem(), exception CNXIPC_SHM_OPEN_NOT_READY", e.what());
        throw int(CNXIPC_SHM_OPEN_NOT_READY);
    } catch (...) {
        NXTRACE("NB-OpenSharedMem(), exception", "CNXIPC_SHM_OPEN_NOT_READY");
        throw int(CNXIPC_SHM_OPEN_NOT_READY);
    }
    // From here on the names are ours to remove, as long as they carry these objects.
    folder = dir;
    infoId = nxipc::idOf(infoObject);
    dataId = nxipc::idOf(dataObject);
    map();
    count = info->count;
}

template <typename T>
bool CNXIPC<T>::stillNamed() const {
    if (folder.empty()) return false;
    for (const auto& entry :
         {std::make_pair(folder + "/" + name, dataId), std::make_pair(folder + "/" + infoName, infoId)}) {
        struct stat st;
        if (!entry.second.known || ::lstat(entry.first.c_str(), &st) != 0 || st.st_dev != entry.second.dev ||
            st.st_ino != entry.second.ino)
            return false;
    }
    return true;
}

template class CNXIPC<IPCParams>;
template class CNXIPC<unsigned char>;
