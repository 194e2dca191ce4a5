#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "apptesthelpers.h"
#include "nxipc.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a channel folder of its own user name.
class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("USER");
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

pid_t exitedPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int st;
    ::waitpid(child, &st, 0);
    return child;
}

}  // namespace

TEST_F(ChannelTest, OpenTakesTheCountFromTheCompanionAndGuardsItsEnd) {
    CNXIPC<unsigned char> host("plane", 1000);
    CNXIPC<unsigned char> prog("plane", 0);
    EXPECT_EQ(prog.getCount(), 1000u);
    EXPECT_EQ(prog.mappedBytes(), 1016u);
    EXPECT_EQ(prog.verifyMem(), 0);
    // Data written by one end is seen by the other.
    host.getDataPtr()[999] = 77;
    EXPECT_EQ(prog.getDataPtr()[999], 77);
    for (int i = 0; i < NX_IPC_GUARD_BYTES; ++i) {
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
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((m_dir + "/planeInfo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(m_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    { CNXIPC<unsigned char> prog("plane", 0); }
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
    std::string all((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("NB-OpenSharedMem(), exception CNXIPC_SHM_OPEN_NOT_READY"), std::string::npos);

    if (::geteuid() == 0) {
        // A channel someone else created is not ours to read.
        CNXIPC<unsigned char> host("foreign", 8);
        ASSERT_EQ(::chown((m_dir + "/foreign").c_str(), 65534, 65534), 0);
        EXPECT_EQ(thrownCode([] { CNXIPC<unsigned char> p("foreign", 0); }), CNXIPC_SHM_OPEN_NOT_READY);
    }

    // A user name that would leave the base folder.
    ::setenv("USER", "../../etc", 1);
    EXPECT_EQ(thrownCode([] { CNXIPC<unsigned char> p("x", 8); }), CNXIPC_SHM_OPEN_NOT_READY);
    ::setenv("USER", m_user.c_str(), 1);
}

TEST_F(ChannelTest, ALinkInPlaceOfTheFolderIsNotFollowed) {
    const std::string target = "/tmp/boost_interprocess_" + m_user + "_target";
    fs::create_directories(target);
    fs::create_directory_symlink(target, "/tmp/boost_interprocess_" + m_user);
    std::ofstream(target + "/keep") << "x";
    EXPECT_NE(thrownCode([] { CNXIPC<unsigned char> p("x", 8); }), 0);
    EXPECT_TRUE(fs::exists(target + "/keep"));
    fs::remove("/tmp/boost_interprocess_" + m_user);
    fs::remove_all(target);
}

TEST_F(ChannelTest, CreatingOrOpeningCleansThePerUserFolder) {
    CNXIPC<unsigned char> host("plane", 4);
    const std::string userDir = "/tmp/boost_interprocess_" + m_user;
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
    IPCInfo* info = host.getInfoPtr();
    EXPECT_EQ(prog.lock(), 0);
    EXPECT_EQ(prog.lock(), 0);
    EXPECT_EQ(info->recursionCount, 2u);
    EXPECT_EQ(info->ownerPid, static_cast<std::int32_t>(::getpid()));

    int fromOtherThread = 0;
    std::thread([&] { fromOtherThread = prog.unlock(); }).join();
    EXPECT_EQ(fromOtherThread, CNXIPC_UNLOCK_FAILURE);
    EXPECT_EQ(info->recursionCount, 2u);
    std::thread([&] { fromOtherThread = prog.lock(); }).join();
    EXPECT_EQ(fromOtherThread, 1);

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
    EXPECT_EQ(nxipc::takeOverLock(info), 1);

    EXPECT_EQ(nxipc::lock(nullptr), CNXIPC_NOT_MAPPED);
    EXPECT_EQ(nxipc::unlock(nullptr), CNXIPC_NOT_MAPPED);
}

TEST_F(ChannelTest, AnOpenThatFailsAfterFindingBothObjectsRemovesTheirNames) {
    // A companion too short to hold the lock fails the mapping after both objects were opened.
    CNXIPC<unsigned char> host("plane", 10);
    fs::resize_file(m_dir + "/planeInfo", 4);
    EXPECT_EQ(thrownCode([] { CNXIPC<unsigned char> prog("plane", 0); }), CNXIPC_SHM_OPEN_NOT_READY);
    EXPECT_FALSE(exists("plane"));
    EXPECT_FALSE(exists("planeInfo"));
}
