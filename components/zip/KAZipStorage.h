// The archive component's settings in a window description. No property of TKAZip declares a
// default, so every Boolean and enumerated property is written, also at its creation value;
// FileName and Comment are written when not empty, and ComponentVersion (always "2.0").
// FileNames and the events are not written.
//
//   rtl::TObjectDescription block = WriteKAZipSettings(KAZip1);    // block "KAZip1: TKAZip"
//   ReadKAZipSettings(KAZip1, *rtl::FindObject(rtl::ParseDescription(text), "KAZip1"));
#pragma once

#include "KAZip.h"
#include "rtl/WindowDescription.h"

// The settings of Component as a block named after it, of class TKAZip. Not const: the
// comment is read from the open archive.
rtl::TObjectDescription WriteKAZipSettings(TKAZip& Component);

// Reads a TKAZip block into Component and gives it the block's name. Every property is checked
// first; a description error (wrong class, unknown property, wrong kind of value, unknown
// member) raises rtl::EDescriptionError naming the property and its line and changes nothing.
// IsZipFile, FileNames and ComponentVersion are accepted and have no effect. Comment and
// Active act on the archive, so they are applied after all other settings, Active last and only
// when it changes the state (an archive that cannot be opened raises the component's own error).
void ReadKAZipSettings(TKAZip& Component, const rtl::TObjectDescription& Block);
