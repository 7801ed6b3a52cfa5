// The archive component's settings in a window description.
#include <cstdlib>

#include <gtest/gtest.h>

#include "KAZipStorage.h"
#include "TempDir.h"

namespace {

using rtl::EDescriptionError;
using rtl::FormatDescription;
using rtl::ParseDescription;

// A fresh archive component writes every boolean and enumeration, plus ComponentVersion, even at
// their defaults and in this fixed order.
TEST(KAZipStorage, WritesEveryBooleanAndEnumerationAtCreation) {
    TKAZip z(nullptr);
    z.SetName("KAZip1");
    EXPECT_EQ(FormatDescription(WriteKAZipSettings(z)),
              "object KAZip1: TKAZip\n"
              "  IsZipFile = False\n"
              "  SaveMethod = FastSave\n"
              "  StoreRelativePath = True\n"
              "  StoreFolders = True\n"
              "  CompressionType = ctMaximum\n"
              "  UseTempFiles = False\n"
              "  OverwriteAction = oaSkip\n"
              "  ComponentVersion = \"2.0\"\n"
              "  ReadOnly = False\n"
              "  ApplyAtributes = True\n"
              "  Active = False\n"
              "end\n");
}

TEST(KAZipStorage, RoundTripsChangedSettings) {
    TKAZip a(nullptr);
    a.SetName("KAZip1");
    a.SetTag(7);
    // The path does not exist, and reading still works because Active is written as False, so the
    // reader does not open the file.
    a.SetFileName("/nonexistent/archive.zip");
    a.SetSaveMethod(RebuildAll);
    a.SetStoreRelativePath(false);
    a.SetStoreFolders(false);
    a.SetCompressionType(ctNone);
    a.SetUseTempFiles(true);
    a.SetOverwriteAction(oaOverwriteAll);
    a.SetReadOnly(true);
    a.SetApplyAtributes(false);
    const std::string text = FormatDescription(WriteKAZipSettings(a));

    TKAZip b(nullptr);
    ReadKAZipSettings(b, ParseDescription(text).at(0));
    EXPECT_EQ(b.Name(), "KAZip1");
    EXPECT_EQ(b.FileName(), "/nonexistent/archive.zip");
    EXPECT_EQ(b.CompressionType(), ctNone);
    EXPECT_EQ(b.OverwriteAction(), oaOverwriteAll);
    EXPECT_FALSE(b.Active());
    // Writing the copy reproduces the original text exactly.
    EXPECT_EQ(FormatDescription(WriteKAZipSettings(b)), text);
}

// Builds an archive with the system zip tool, which reads the archive comment from standard input.
TEST(KAZipStorage, OpenArchiveStoresItsCommentAndOpensAgainOnRead) {
    testsupport::TempDir dir;
    dir.WriteFile("small.txt", "small");
    const std::string archive = dir / "commented.zip";
    const std::string command = "cd '" + dir.path().string() +
                                "' && printf 'line one\\nline two' | zip -q -z commented.zip "
                                "small.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);

    TKAZip a(nullptr);
    a.SetName("KAZip1");
    // Opening the archive makes Active true and stores the comment as a list of lines.
    a.OpenArchive(archive);
    ASSERT_TRUE(a.IsZipFile());
    const auto block = WriteKAZipSettings(a);
    ASSERT_NE(block.Find("Comment"), nullptr);
    EXPECT_EQ(block.Find("Comment")->Value.Items,
              (std::vector<std::string>{"line one", "line two"}));
    EXPECT_EQ(block.Find("Active")->Value, rtl::TPropertyValue::Bool(true));

    TKAZip b(nullptr);
    // Reading Active = True opens the archive again, which brings its comment back.
    ReadKAZipSettings(b, ParseDescription(FormatDescription(block)).at(0));
    EXPECT_TRUE(b.Active());
    EXPECT_EQ(b.Comment().Lines(), (std::vector<std::string>{"line one", "line two"}));
}

// Each bad value fails the read. Nothing from the earlier FileName and UseTempFiles lines may be
// applied.
TEST(KAZipStorage, MalformedDescriptionsChangeNothing) {
    const char* const badLines[] = {
        "CompressionType = ctBest", "SaveMethod = \"FastSave\"", "Active = 1",
        "Comment = \"one line\"",   "Password = \"x\"",
    };
    for (const char* bad : badLines) {
        SCOPED_TRACE(bad);
        TKAZip z(nullptr);
        const std::string before = FormatDescription(WriteKAZipSettings(z));
        const std::string text = std::string("object KAZip1: TKAZip\n  FileName = \"/x.zip\"\n") +
                                 "  UseTempFiles = True\n  " + bad + "\nend\n";
        try {
            ReadKAZipSettings(z, ParseDescription(text).at(0));
            ADD_FAILURE() << "no error";
        } catch (const EDescriptionError& e) {
            EXPECT_EQ(e.Line(), 4);
            EXPECT_NE(e.Message().find("KAZip1."), std::string::npos) << e.Message();
        }
        EXPECT_EQ(FormatDescription(WriteKAZipSettings(z)), before);
    }
}

}  // namespace
