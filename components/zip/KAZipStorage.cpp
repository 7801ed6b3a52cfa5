// Writing and reading the archive component's settings in a window description.
#include "KAZipStorage.h"

#include <cstdint>
#include <limits>
#include <optional>

using rtl::TPropertyValue;

namespace {

// Each table lists names by position. Writing looks a value up by its index and reading casts the
// found index back, so each position stands for the enum value with that number.
const std::vector<std::string> kSaveMethods{"FastSave", "RebuildAll"};
const std::vector<std::string> kCompressionTypes{"ctNormal",    "ctMaximum", "ctFast",
                                                 "ctSuperFast", "ctNone",    "ctUnknown"};
const std::vector<std::string> kOverwriteActions{"oaSkip", "oaSkipAll", "oaOverwrite",
                                                 "oaOverwriteAll"};

}  // namespace

rtl::TObjectDescription WriteKAZipSettings(TKAZip& Component) {
    TKAZip& z = Component;
    rtl::TObjectDescription block(z.Name(), "TKAZip");
    // Tag is written only when non-zero.
    if (z.Tag() != 0) block.Add("Tag", TPropertyValue::Int(z.Tag()));
    if (!z.FileName().empty()) block.Add("FileName", TPropertyValue::Str(z.FileName()));
    block.Add("IsZipFile", TPropertyValue::Bool(z.IsZipFile()));
    // at() raises std::out_of_range for a value with no name in the table rather than reading past
    // its end.
    block.Add("SaveMethod", TPropertyValue::Ident(kSaveMethods.at(z.SaveMethod())));
    block.Add("StoreRelativePath", TPropertyValue::Bool(z.StoreRelativePath()));
    block.Add("StoreFolders", TPropertyValue::Bool(z.StoreFolders()));
    block.Add("CompressionType", TPropertyValue::Ident(kCompressionTypes.at(z.CompressionType())));
    if (const rtl::TStrings& comment = z.Comment(); comment.Count() > 0)
        block.Add("Comment", TPropertyValue::Lines(comment.Lines()));
    block.Add("UseTempFiles", TPropertyValue::Bool(z.UseTempFiles()));
    block.Add("OverwriteAction", TPropertyValue::Ident(kOverwriteActions.at(z.OverwriteAction())));
    block.Add("ComponentVersion", TPropertyValue::Str(z.ComponentVersion()));
    block.Add("ReadOnly", TPropertyValue::Bool(z.ReadOnly()));
    block.Add("ApplyAtributes", TPropertyValue::Bool(z.ApplyAtributes()));
    block.Add("Active", TPropertyValue::Bool(z.Active()));
    return block;
}

void ReadKAZipSettings(TKAZip& Component, const rtl::TObjectDescription& Block) {
    TKAZip& z = Component;
    // Comment and Active are only captured while reading, so they can be applied after every other
    // setting. An empty optional means the block does not name the property.
    std::optional<std::vector<std::string>> comment;
    std::optional<bool> active;

    rtl::TPropertyReader r;
    // The range spans intptr_t, so the value read fits the cast to the tag's type.
    r.DefineInteger("Tag", std::numeric_limits<intptr_t>::min(),
                    std::numeric_limits<intptr_t>::max(),
                    [&z](long long v) { z.SetTag(static_cast<intptr_t>(v)); });
    r.DefineString("FileName", [&z](const std::string& v) { z.SetFileName(v); });
    // IsZipFile, FileNames and ComponentVersion get handlers that ignore the value, so blocks
    // carrying them still read.
    r.DefineBoolean("IsZipFile", [](bool) {});
    r.DefineEnum("SaveMethod", kSaveMethods,
                 [&z](int v) { z.SetSaveMethod(static_cast<TZipSaveMethod>(v)); });
    r.DefineBoolean("StoreRelativePath", [&z](bool v) { z.SetStoreRelativePath(v); });
    r.DefineBoolean("StoreFolders", [&z](bool v) { z.SetStoreFolders(v); });
    r.DefineEnum("CompressionType", kCompressionTypes,
                 [&z](int v) { z.SetCompressionType(static_cast<TZipCompressionType>(v)); });
    r.DefineStrings("Comment", [&comment](const std::vector<std::string>& v) { comment = v; });
    r.DefineStrings("FileNames", [](const std::vector<std::string>&) {});
    r.DefineBoolean("UseTempFiles", [&z](bool v) { z.SetUseTempFiles(v); });
    r.DefineEnum("OverwriteAction", kOverwriteActions,
                 [&z](int v) { z.SetOverwriteAction(static_cast<TOverwriteAction>(v)); });
    r.DefineString("ComponentVersion", [](const std::string&) {});
    r.DefineBoolean("ReadOnly", [&z](bool v) { z.SetReadOnly(v); });
    r.DefineBoolean("ApplyAtributes", [&z](bool v) { z.SetApplyAtributes(v); });
    r.DefineBoolean("Active", [&active](bool v) { active = v; });

    // Read runs the registered handlers for the properties the block holds, with TKAZip as the
    // expected class.
    r.Read(Block, "TKAZip");
    // The name comes from the block header, not from a property.
    z.SetName(Block.Name);
    if (comment) {
        rtl::TStringList lines;
        // The captured lines are copied into a string list, the form SetComment takes.
        for (const std::string& line : *comment) lines.Add(line);
        z.SetComment(lines);
    }
    // Only a change of state opens or closes: closing an archive that is not open would still
    // reset ReadOnly, which was just read.
    if (active && *active != z.Active()) z.SetActive(*active);
}
