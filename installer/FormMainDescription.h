// The installer window's description (its components' stored settings), compiled in from
// FormMain.desc.
#pragma once

extern const char* const kFormMainDescription;
