// ApplyFileAttributes: each member maps to its DOS bit, the empty set to 0.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "acUtils.h"
#include "shell/FileAttributes.h"

namespace {

TEST(ApplyFileAttributes, GivesEachMemberItsBit) {
    struct Case {
        TacFileAttributes set;
        uint32_t bits;
    };
    const Case cases[] = {
        {{}, 0},
        {{atrArchive}, 0x20},
        {{atrHidden}, 0x2},
        {{atrReadOnly}, 0x1},
        {{atrSystem}, 0x4},
        {{atrTemporary}, 0x100},
        {{atrOffline}, 0x1000},
        {{atrArchive, atrTemporary}, 0x120},
        {{atrArchive, atrHidden, atrSystem, atrTemporary, atrOffline}, 0x1126},
    };
    testsupport::TempDir dir;
    const std::string path = dir.WriteFile("out", "body");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        ASSERT_TRUE(ApplyFileAttributes(path, c.set));
        // The empty set reads back as "normal", like a file without stored bits.
        EXPECT_EQ(shell::GetFileAttributes(path),
                  c.bits == 0 ? shell::FILE_ATTRIBUTE_NORMAL : c.bits);
    }
    ASSERT_TRUE(ApplyFileAttributes(path, {atrReadOnly}));
    EXPECT_TRUE(shell::HasReadOnlyAttribute(path));
}

TEST(ApplyFileAttributes, MissingFileIsFalse) {
    testsupport::TempDir dir;
    EXPECT_FALSE(ApplyFileAttributes(dir / "absent", {atrArchive}));
}

}  // namespace
