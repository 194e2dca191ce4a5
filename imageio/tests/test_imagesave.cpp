#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "iotest.h"
#include "nximageioinfo.h"

using iotest::bytesOf;
using iotest::Folder;
using iotest::writeFile;

namespace {

// A 4 x 3 image of 8-bit samples.
struct Pixels {
    std::vector<unsigned char> data = std::vector<unsigned char>(4 * 3 * 3, 200);
    ImageIOInfo info{};
    Pixels() {
        info.pixels8 = data.data();
        info.rowBytes = 12;
        info.width = 4;
        info.height = 3;
        info.bitsPerSample = 8;
    }
};

}  // namespace

TEST(ImageSave, NothingAlreadyBesideTheTargetIsFollowedOrRemoved) {
    Folder d;
    writeFile(d / "victim.txt", "keep me");
    ASSERT_EQ(symlink((d / "victim.txt").c_str(), (d / "photo.nxsave.png").c_str()), 0);
    ASSERT_EQ(mkdir((d / "other.nxsave.png").c_str(), 0755), 0);
    Pixels px;
    EXPECT_EQ(nxImageSave((d / "photo.png").c_str(), &px.info, 0), 0);
    EXPECT_EQ(nxImageSave((d / "other.png").c_str(), &px.info, 0), 0);
    EXPECT_EQ(bytesOf(d / "victim.txt"), "keep me");
    struct stat st {};
    EXPECT_EQ(lstat((d / "photo.nxsave.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(stat((d / "other.nxsave.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The saved file is whole and no temporary is left beside it.
    ImageIOInfo back{};
    EXPECT_EQ(nxImageLoad((d / "photo.png").c_str(), &back, nullptr, 0), 0);
    EXPECT_EQ(back.width, 4);
    EXPECT_EQ(std::system(("ls '" + d.path + "' | grep -q 'nxsave-'").c_str()) == 0, false);
}

TEST(ImageSave, TargetsThatMayNotBeReplacedStayByteIdentical) {
    Folder d;
    Pixels px;
    struct Case {
        const char* name;
        mode_t mode;
        int want;
    } cases[] = {{"readonly.png", 0444, -1}, {"kept.png", 0640, 0}};
    for (const Case& c : cases) {
        const std::string f = d / c.name;
        writeFile(f, "original bytes");
        ASSERT_EQ(chmod(f.c_str(), c.mode), 0);
        std::string why;
        EXPECT_EQ(iotest::save(f, px.info, &why), c.want) << c.name;
        if (c.want != 0) EXPECT_EQ(why, "the file is read-only or another user's; it was left as it is");
        struct stat st {};
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;  // the mode stays either way
        // Refused: byte for byte the old file; saved: the new image.
        EXPECT_EQ(bytesOf(f) == "original bytes", c.want != 0) << c.name;
    }
    // Another user's file (only root can make one here).
    if (geteuid() == 0) {
        const std::string f = d / "theirs.png";
        writeFile(f, "original bytes");
        ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
        EXPECT_EQ(iotest::save(f, px.info), -1);
        EXPECT_EQ(bytesOf(f), "original bytes");
    }
    // A folder of the name is refused.
    ASSERT_EQ(mkdir((d / "dir.png").c_str(), 0755), 0);
    std::string why;
    EXPECT_EQ(iotest::save(d / "dir.png", px.info, &why), -1);
    EXPECT_EQ(why, "the file to replace is not a regular file; nothing was written");
    // Through a link the real file is written and the link stays a link.
    writeFile(d / "real.png", "x");
    ASSERT_EQ(symlink((d / "real.png").c_str(), (d / "link.png").c_str()), 0);
    EXPECT_EQ(nxImageSave((d / "link.png").c_str(), &px.info, 0), 0);
    struct stat st {};
    EXPECT_EQ(lstat((d / "link.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(bytesOf(d / "real.png"), "x");
    // The real file may lack an extension and sit in a folder whose name has a dot.
    ASSERT_EQ(mkdir((d / "my.photos").c_str(), 0755), 0);
    writeFile(d / "my.photos/IMG_0001", "x");
    ASSERT_EQ(symlink((d / "my.photos/IMG_0001").c_str(), (d / "shot.png").c_str()), 0);
    EXPECT_EQ(nxImageSave((d / "shot.png").c_str(), &px.info, 0), 0);
    EXPECT_NE(bytesOf(d / "my.photos/IMG_0001"), "x");
    EXPECT_NE(std::system(("ls -a '" + d.path + "/my.photos' | grep -q 'nxsave-'").c_str()), 0);
}

TEST(ImageSave, RowsTooShortForTheWidthAreRefusedBeforeAnySampleIsRead) {
    Folder d;
    const std::string f = d / "photo.png";
    writeFile(f, "original bytes");
    for (int rowBytes : {11, 0, -12}) {
        Pixels px;
        px.info.rowBytes = rowBytes;
        std::string why;
        EXPECT_EQ(iotest::save(f, px.info, &why), -1) << rowBytes;
        EXPECT_EQ(why, "the picture to save does not describe its rows; nothing was written");
        EXPECT_EQ(bytesOf(f), "original bytes") << rowBytes;
    }
    Pixels wide;
    wide.info.bitsPerSample = 16;  // 16-bit rows need 24 bytes here
    wide.info.pixels16 = reinterpret_cast<unsigned short*>(wide.data.data());
    EXPECT_EQ(iotest::save(f, wide.info), -1);
    EXPECT_EQ(bytesOf(f), "original bytes");
}
