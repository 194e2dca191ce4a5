/*
 * Exercises the shared-memory channel through real files under /tmp: one end creates a named data
 * object and its "Info" companion, the other opens them with a count of 0. A fixture gives each
 * test a channel folder of its own by changing USER, which child processes are handed too. Around
 * the objects stand two locks: a recursive one inside the companion, driven here by writing its
 * fields directly, and a turn on a lock file that keeps two hosts apart. A host takes the turn
 * first, then creates its objects, and the names go before the turn is let go.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <QTemporaryDir>

#include "apptesthelpers.h"
#include "nxipc.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a channel folder of its own user name.
class ChannelTest : public ::testing::Test {
protected:
    // USER has to change before any channel object is built, since the folder is found through it;
    // tests that build m_dir paths rely on both agreeing.
    void SetUp() override {
        const char* old = std::getenv("USER");
        // getenv gives null for an unset variable, which a std::string must not be built from, so
        // an unset USER is kept as empty.
        m_oldUser = old ? old : "";
        m_user = uniqueChannelUser("ipc");
        ::setenv("USER", m_user.c_str(), 1);
        m_dir = "/tmp/boost_interprocess_" + m_user + "/Nuvex_IPC";
    }
    void TearDown() override {
        removeChannelFolder(m_user);
        ::setenv("USER", m_oldUser.c_str(), 1);
    }
    bool exists(const std::string& name) const { return fs::exists(m_dir + "/" + name); }

    std::string m_oldUser, m_user, m_dir;
};

// Turns a constructor's outcome into a number: 0 when nothing is thrown, the code itself for a
// thrown int, and 1 for any other exception. Comparing with a CNXIPC code therefore also checks
// that an int was thrown.
int thrownCode(const std::function<void()>& f) {
    try {
        f();
    } catch (int code) {
        return code;
    } catch (...) {
        return 1;
    }
    return 0;
}

int inodeFlags(const std::string& path) {
    // O_NOFOLLOW makes the open fail on a symbolic link instead of reaching its target, and
    // O_NONBLOCK keeps a FIFO without a writer from blocking the test. Each failure ends as 0, the
    // same answer as a file with no flags.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    int flags = 0;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
    if (fd >= 0) ::close(fd);
    return flags;
}

void setInodeFlags(const std::string& path, int flags) {
    // Read-only access is enough for this ioctl and is needed to undo it: an immutable file can't
    // be opened for writing. Failures are silent, so callers read the flags back if they depend on
    // them.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
}

// An empty regular file with an inode flag set (as chattr does), where the file system has them.
void makeWithFlag(const std::string& path, int flag) {
    std::ofstream(path) << "";
    // The ioctl replaces the whole flag set, so the new flag is added to those the file already
    // carries.
    setInodeFlags(path, inodeFlags(path) | flag);
}

}  // namespace

TEST_F(ChannelTest, OpenTakesTheCountFromTheCompanionAndGuardsItsEnd) {
    CNXIPC<unsigned char> host("plane", 1000);
    CNXIPC<unsigned char> prog("plane", 0);
    EXPECT_EQ(prog.getCount(), 1000u);
    // The mapping holds the 1000 data bytes plus the guard behind them, 16 bytes here.
    EXPECT_EQ(prog.mappedBytes(), 1016u);
    EXPECT_EQ(prog.verifyMem(), 0);
    // Data written by one end is seen by the other.
    host.getDataPtr()[999] = 77;
    EXPECT_EQ(prog.getDataPtr()[999], 77);
    for (int i = 0; i < NX_IPC_GUARD_BYTES; ++i) {
        // Each guard byte is spoiled through one end and checked through the other, then restored,
        // so every failure is owed to a single byte and the last check finds the guard whole
        // again.
        unsigned char& g = host.getDataPtr()[1000 + i];
        g = 9;
        EXPECT_EQ(prog.verifyMem(), CNXIPC_VERIFY_FAILURE) << "guard byte " << i;
        g = NX_IPC_GUARD_VALUE;
    }
    EXPECT_EQ(prog.verifyMem(), 0);
}

TEST_F(ChannelTest, ObjectsArePrivateAndGoneAfterTheOpeningEnd) {
    auto host = std::make_unique<CNXIPC<unsigned char>>("plane", 10);
    struct stat st;
    ASSERT_EQ(::stat((m_dir + "/plane").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((m_dir + "/planeInfo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(m_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    { CNXIPC<unsigned char> prog("plane", 0); }
    // Closing the opening end is what removed the names; the host is still alive at this point. A
    // channel can thus be opened by name once, and a later open finds nothing.
    EXPECT_FALSE(exists("plane"));
    EXPECT_FALSE(exists("planeInfo"));
    // The host's mapping outlives the names.
    host->getDataPtr()[0] = 1;
    EXPECT_EQ(host->verifyMem(), 0);
    EXPECT_EQ(thrownCode([] { CNXIPC<unsigned char> again("plane", 0); }), CNXIPC_SHM_OPEN_NOT_READY);
}

TEST_F(ChannelTest, MissingOrForeignChannelsAreRefused) {
    ::setenv("NXTRACE", "1", 1);
    EXPECT_EQ(thrownCode([] { CNXIPC<IPCParams> p("nothingHere", 0); }), CNXIPC_SHM_OPEN_NOT_READY);
    ::unsetenv("NXTRACE");
    std::ifstream trace("/tmp/nxtrace.txt");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string all((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("NB-OpenSharedMem(), exception CNXIPC_SHM_OPEN_NOT_READY"), std::string::npos);

    // Giving a file to another user needs root, so this part runs only there.
    if (::geteuid() == 0) {
        // A channel someone else created is not ours to read.
        CNXIPC<unsigned char> host("foreign", 8);
        ASSERT_EQ(::chown((m_dir + "/foreign").c_str(), 65534, 65534), 0);
        EXPECT_EQ(thrownCode([] { CNXIPC<unsigned char> p("foreign", 0); }), CNXIPC_SHM_OPEN_NOT_READY);
    }

    // A user name that would leave the base folder.
    ::setenv("USER", "../../etc", 1);
    // With a count of 8 this is the creating end, yet a refused folder gives the same code as a
    // failed open.
    EXPECT_EQ(thrownCode([] { CNXIPC<unsigned char> p("x", 8); }), CNXIPC_SHM_OPEN_NOT_READY);
    ::setenv("USER", m_user.c_str(), 1);
}

TEST_F(ChannelTest, ALinkInPlaceOfTheFolderIsNotFollowed) {
    const std::string target = "/tmp/boost_interprocess_" + m_user + "_target";
    fs::create_directories(target);
    fs::create_directory_symlink(target, "/tmp/boost_interprocess_" + m_user);
    std::ofstream(target + "/keep") << "x";
    // Which error comes out is left open; what counts is that construction fails and that the file
    // behind the link survives.
    EXPECT_NE(thrownCode([] { CNXIPC<unsigned char> p("x", 8); }), 0);
    EXPECT_TRUE(fs::exists(target + "/keep"));
    // This removes the link itself, not what it points to, so the target is deleted separately.
    fs::remove("/tmp/boost_interprocess_" + m_user);
    fs::remove_all(target);
}

TEST_F(ChannelTest, CreatingOrOpeningCleansThePerUserFolder) {
    CNXIPC<unsigned char> host("plane", 4);
    const std::string userDir = "/tmp/boost_interprocess_" + m_user;
    // The clutter is added after the host exists, so only the opening end's constructor can have
    // cleared it.
    fs::create_directories(userDir + "/stale/inner");
    std::ofstream(userDir + "/stray.txt") << "x";
    CNXIPC<unsigned char> prog("plane", 0);
    EXPECT_FALSE(fs::exists(userDir + "/stale"));
    EXPECT_FALSE(fs::exists(userDir + "/stray.txt"));
    EXPECT_TRUE(fs::exists(userDir + "/Nuvex_IPC"));
}

TEST_F(ChannelTest, LockIsRecursiveForItsOwnerOnly) {
    CNXIPC<IPCParams> host("param", 1);
    CNXIPC<IPCParams> prog("param", 0);
    // This points into the shared companion, so the test sees what lock and unlock do to the
    // fields and can stage an owner by writing them.
    IPCInfo* info = host.getInfoPtr();
    EXPECT_EQ(prog.lock(), 0);
    EXPECT_EQ(prog.lock(), 0);
    EXPECT_EQ(info->recursionCount, 2u);
    EXPECT_EQ(info->ownerPid, static_cast<std::int32_t>(::getpid()));

    int fromOtherThread = 0;
    // Joining at once makes the result ready to read. The thread shares the process id with the
    // owner, so refusing it shows that ownership also depends on the thread.
    std::thread([&] { fromOtherThread = prog.unlock(); }).join();
    EXPECT_EQ(fromOtherThread, CNXIPC_UNLOCK_FAILURE);
    EXPECT_EQ(info->recursionCount, 2u);
    std::thread([&] { fromOtherThread = prog.lock(); }).join();
    EXPECT_EQ(fromOtherThread, 1);

    // The first release only takes the count from 2 to 1 and keeps the lock word set; the second
    // reaches 0 and clears the owner too.
    EXPECT_EQ(prog.unlock(), 0);
    EXPECT_EQ(info->lockWord, 1u);
    EXPECT_EQ(prog.unlock(), 0);
    EXPECT_EQ(info->lockWord, 0u);
    EXPECT_EQ(info->ownerPid, 0);
    EXPECT_EQ(info->ownerThread, 0u);
    EXPECT_EQ(info->recursionCount, 0u);
    EXPECT_EQ(prog.unlock(), CNXIPC_UNLOCK_FAILURE);

    // Held by another live process: one attempt fails and changes nothing.
    info->lockWord = 1;
    info->recursionCount = 1;
    // The parent process is certain to be another process and, while it waits for this test, a
    // live one.
    info->ownerPid = static_cast<std::int32_t>(::getppid());
    info->ownerThread = 1;
    const IPCInfo before = *info;
    EXPECT_EQ(prog.lock(), 1);
    EXPECT_EQ(std::memcmp(&before, info, sizeof(IPCInfo)), 0);
    EXPECT_EQ(nxipc::waitLock(info, 0.05), 1);
    EXPECT_FALSE(nxipc::ownerGone(info));

    // Held by a process that is gone: waiting stops at once.
    info->ownerPid = static_cast<std::int32_t>(exitedPid());
    EXPECT_TRUE(nxipc::ownerGone(info));
    // A result of 2 means the owner is gone, as opposed to 1 for a wait that ran out. The large
    // limit would make a needless wait plain.
    EXPECT_EQ(nxipc::waitLock(info, 60), 2);

    // Only a dead owner's lock can be taken over, and then it is the caller's to release.
    const std::int32_t live = static_cast<std::int32_t>(::getppid());
    info->ownerPid = live;
    EXPECT_EQ(nxipc::takeOverLock(info), 1);
    EXPECT_EQ(info->ownerPid, live);
    info->ownerPid = static_cast<std::int32_t>(exitedPid());
    EXPECT_EQ(nxipc::takeOverLock(info), 0);
    EXPECT_EQ(info->ownerPid, static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(info->recursionCount, 1u);
    EXPECT_EQ(prog.unlock(), 0);
    EXPECT_EQ(info->lockWord, 0u);
    // A free lock has no dead owner, so there is nothing to take over and the answer is 1, as with
    // a live owner.
    EXPECT_EQ(nxipc::takeOverLock(info), 1);

    EXPECT_EQ(nxipc::lock(nullptr), CNXIPC_NOT_MAPPED);
    EXPECT_EQ(nxipc::unlock(nullptr), CNXIPC_NOT_MAPPED);
}

TEST_F(ChannelTest, AnOpenThatFailsAfterFindingBothObjectsRemovesTheirNames) {
    // A companion too short to hold the lock fails the mapping after both objects were opened.
    CNXIPC<unsigned char> host("plane", 10);
    // Four bytes still leave the file its first page, so the host's own mapping of that page stays
    // accessible.
    fs::resize_file(m_dir + "/planeInfo", 4);
    EXPECT_EQ(thrownCode([] { CNXIPC<unsigned char> prog("plane", 0); }), CNXIPC_SHM_OPEN_NOT_READY);
    EXPECT_FALSE(exists("plane"));
    EXPECT_FALSE(exists("planeInfo"));
}

TEST_F(ChannelTest, ASecondHostWaitsForTheFirstHostsTurnAndNeverTakesItsNames) {
    // The turn and the objects sit in pointers so that the test can end them one at a time, in a
    // chosen order.
    auto firstTurn = std::make_unique<CNXIPCTurn>(0);
    ASSERT_TRUE(firstTurn->held());
    auto first = std::make_unique<CNXIPC<unsigned char>>("plane", 10);
    first->getDataPtr()[0] = 41;

    // A host that cannot wait gives up; creating over the first host's names fails and leaves them.
    EXPECT_FALSE(CNXIPCTurn(0.05).held());
    EXPECT_EQ(thrownCode([] { CNXIPC<unsigned char> again("plane", 20); }), CNXIPC_NEWALLOC_FAILURE);
    // The size still follows from 10 elements, not from the 20 asked for by the refused creation.
    EXPECT_EQ(fs::file_size(m_dir + "/plane"), 10u + NX_IPC_GUARD_BYTES);
    {
        CNXIPC<unsigned char> prog("plane", 0);
        EXPECT_EQ(prog.getCount(), 10u);
        EXPECT_EQ(prog.getDataPtr()[0], 41);
    }

    // A host that waits gets the turn only once the first has let it go.
    std::atomic<bool> trying{false}, firstDone{false};
    // These plain variables are written by the second thread and read only after join, which
    // orders the accesses; the flags used while both threads run are atomic.
    bool held = false, sawFirstDone = false;
    unsigned long countSeen = 0;
    std::thread second([&] {
        trying = true;
        CNXIPCTurn turn(600);
        held = turn.held();
        sawFirstDone = firstDone;
        CNXIPC<unsigned char> mine("plane", 20);
        CNXIPC<unsigned char> prog("plane", 0);
        countSeen = prog.getCount();
    });
    while (!trying) std::this_thread::yield();
    // Gives the second thread time to start waiting. A slow start does no harm, since the checks
    // hold whether or not it was already waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.reset();
    // Must be set before the turn is released. The other way round, the second host could rightly
    // get the turn and still read false.
    firstDone = true;
    firstTurn.reset();
    second.join();
    EXPECT_TRUE(held);
    EXPECT_TRUE(sawFirstDone) << "the second host took the turn while the first held it";
    EXPECT_EQ(countSeen, 20u);
    // The lock file stays for the next run; the names went with their runs.
    EXPECT_TRUE(exists(NX_IPC_TURN_LOCK));
    // In the second thread the locals go in reverse order: the opening end, the host, then the
    // turn. The names are gone before another host could enter.
    EXPECT_FALSE(exists("plane"));
}

TEST_F(ChannelTest, TakingTheTurnClearsTheNamesOfARunThatDied) {
    const pid_t child = ::fork();
    // The child never deletes its objects and leaves through _exit, which runs no destructors or
    // exit handlers, so the names stay behind as after a crash.
    if (child == 0) {
        // A host that dies after creating its objects, before anything removes them.
        new CNXIPC<IPCParams>(NX_IPC_PARAM, 1);
        new CNXIPC<unsigned char>(NX_IPC_PLANE0, 10);
        ::_exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    // Without this check, finding the names absent later would prove nothing about the turn.
    ASSERT_TRUE(exists(NX_IPC_PARAM) && exists(NX_IPC_PARAM "Info") && exists(NX_IPC_PLANE0) &&
                exists(NX_IPC_PLANE0 "Info"));

    CNXIPCTurn turn(0);
    ASSERT_TRUE(turn.held());
    for (const char* n : {NX_IPC_PARAM, NX_IPC_PARAM "Info", NX_IPC_PLANE0, NX_IPC_PLANE0 "Info"})
        EXPECT_FALSE(exists(n)) << n;
    // Creation fails while a name is taken, so this also shows that the names are free for a new
    // run.
    CNXIPC<unsigned char> host(NX_IPC_PLANE0, 4);
    CNXIPC<unsigned char> prog(NX_IPC_PLANE0, 0);
    EXPECT_EQ(prog.getCount(), 4u);
}

TEST_F(ChannelTest, ReleasingLeavesAnotherRunsNewObjectsUnderTheSameNames) {
    auto oldHost = std::make_unique<CNXIPC<unsigned char>>("plane", 10);
    auto oldProg = std::make_unique<CNXIPC<unsigned char>>("plane", 0);
    // The old run's names are cleared, as after its host died, and a new run makes them anew.
    fs::remove(m_dir + "/plane");
    fs::remove(m_dir + "/planeInfo");
    CNXIPC<unsigned char> newHost("plane", 20);
    newHost.getDataPtr()[0] = 7;

    // Releasing either old end would normally remove the names, but they now stand for other
    // files. The new count of 20 against the old 10 tells which objects are opened afterwards.
    oldProg.reset();
    oldHost.reset();
    EXPECT_TRUE(exists("plane"));
    EXPECT_TRUE(exists("planeInfo"));
    CNXIPC<unsigned char> newProg("plane", 0);
    EXPECT_EQ(newProg.getCount(), 20u);
    EXPECT_EQ(newProg.getDataPtr()[0], 7);
    EXPECT_EQ(newProg.verifyMem(), 0);
}

TEST_F(ChannelTest, AHostRunWhoseTurnDoesNotComeSaysSoAndWritesNothing) {
    QTemporaryDir dir;
    const std::string in = dir.path().toStdString() + "/in.png", out = dir.path().toStdString() + "/out.png";
    cv::imwrite(in, cv::Mat(4, 6, CV_8UC3, cv::Scalar(10, 20, 30)));
    // The test itself plays the run that holds the channel, so the started program can't get its
    // turn within the 0.3 it is given.
    CNXIPCTurn turn(0);
    ASSERT_TRUE(turn.held());
    CNXIPC<unsigned char> plane(NX_IPC_PLANE0, 48);
    plane.getDataPtr()[0] = 99;

    // USER is passed on so that the program looks in the same channel folder, and the offscreen
    // platform lets Qt run without a display.
    const RunResult r =
        runProgram({NX_HOST_EXE, "--program", NX_FAKE_PROGRAM, "--mode", "0", "--timeout", "0.3", in, out},
                   {{"USER", m_user}, {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.has("nxhost: another run of the program holds the channel")) << r.output;
    EXPECT_EQ(r.field("status"), "<none>") << r.output;
    EXPECT_FALSE(fs::exists(out));
    // The run holding the channel still has its objects, as it made them.
    EXPECT_EQ(fs::file_size(m_dir + "/" NX_IPC_PLANE0), 48u + NX_IPC_GUARD_BYTES);
    // The program gave up before creating objects of its own.
    EXPECT_FALSE(exists(NX_IPC_PARAM));
    CNXIPC<unsigned char> prog(NX_IPC_PLANE0, 0);
    EXPECT_EQ(prog.getDataPtr()[0], 99);
}

TEST_F(ChannelTest, EveryRefusalOfTheLockFileNamesItSaysWhyAndHowToClearIt) {
    const std::string lock = m_dir + "/" NX_IPC_TURN_LOCK, userDir = "/tmp/boost_interprocess_" + m_user;
    struct Case {
        const char* what;
        std::string path;  // what is made wrong
        std::function<void(const std::string&)> make;
        // The expected message has the path, a space and then this text; the command or advice in
        // clear may stand anywhere in it.
        const char* why;
        std::string clear;
        // Changing the owner or setting these flags takes root, while root ignores mode 0400, so
        // the unwritable case means something only for an ordinary user.
        bool rootOnly, userOnly;
    } cases[] = {
        {"link", lock, [](const std::string& p) { fs::create_symlink("/etc/hostname", p); },
         "is a symbolic link, not a regular file", "rm '" + lock + "'", false, false},
        {"folder", lock, [](const std::string& p) { fs::create_directory(p); },
         "is a folder, not a regular file", "rm -r '" + lock + "'", false, false},
        {"fifo", lock, [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "is a FIFO (named pipe)",
         "rm '" + lock + "'", false, false},
        {"foreign", lock,
         [](const std::string& p) {
             std::ofstream(p) << "";
             (void)!::chown(p.c_str(), 65534, 65534);
         },
         "belongs to another user (uid 65534)", "have that user or root remove it", true, false},
        {"unwritable", lock,
         [](const std::string& p) {
             std::ofstream(p) << "";
             ::chmod(p.c_str(), 0400);
         },
         "cannot be opened for writing (Permission denied)", "chmod 600 '" + lock + "'", false, true},
        {"user folder a file", userDir, [](const std::string& p) { std::ofstream(p) << ""; },
         "is a regular file, not a folder", "rm '" + userDir + "'", false, false},
        // Only root may set these; neither chmod nor rm clears them.
        {"immutable", lock, [](const std::string& p) { makeWithFlag(p, FS_IMMUTABLE_FL); },
         "is immutable (chattr +i)", "chattr -i '" + lock + "', as root", true, false},
        {"append-only", lock, [](const std::string& p) { makeWithFlag(p, FS_APPEND_FL); },
         "is append-only (chattr +a)", "chattr -a '" + lock + "', as root", true, false},
    };
    for (const Case& c : cases) {
        if ((c.rootOnly && ::geteuid() != 0) || (c.userOnly && ::geteuid() == 0)) continue;
        SCOPED_TRACE(c.what);
        removeChannelFolder(m_user);
        // When the user folder itself is the subject, its path must stay free so that the case can
        // put a file there.
        if (c.path == lock) fs::create_directories(m_dir);
        c.make(c.path);
        // Only the two flag cases mention chattr. If no flags read back, the file is an ordinary
        // one and there is no refusal to expect.
        if (std::strstr(c.why, "chattr") && inodeFlags(c.path) == 0) {
            fs::remove(c.path);
            continue;  // a file system without such flags
        }
        std::string message;
        try {
            // If the constructor returns normally, the message stays empty and both searches below
            // fail, so a missing refusal is reported too.
            CNXIPCTurn turn(0);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.path + " " + c.why), std::string::npos) << message;
        EXPECT_NE(message.find(c.clear), std::string::npos) << message;
        // Nothing was cleared behind the user's back.
        struct stat st;
        // lstat looks at the entry itself, so the link case passes only if the link is still
        // there, whatever its target.
        EXPECT_EQ(::lstat(c.path.c_str(), &st), 0);
        // Even root can't delete an immutable or append-only file, so the flags have to go before
        // the removal.
        setInodeFlags(c.path, 0);
        std::error_code ec;
        fs::remove_all(c.path, ec);
    }
}
