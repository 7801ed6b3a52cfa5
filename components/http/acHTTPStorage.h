// The download component's settings in a window description. Stored: every published setting
// that differs from its default (strings and lists when not empty), the settings objects
// through dotted names ("Proxy.AccessType"), and the credentials record "LInfo". Not stored:
// events, About, Username and Password as properties, ProxyPassword (still read when found),
// and ProxyServer / ProxyBypass unless AccessType is atUseProxy.
//
//   rtl::TObjectDescription block = WriteHTTPSettings(acHTTP1);   // block "acHTTP1: TacHTTP"
//   ReadHTTPSettings(acHTTP1, *rtl::FindObject(rtl::ParseDescription(text), "acHTTP1"));
#pragma once

#include "acHTTP.h"
#include "rtl/WindowDescription.h"

// The settings of Component as a block named after it, of class TacHTTP. Raises
// rtl::EDescriptionError naming LInfo when the user name is longer than 254 bytes, which the
// record cannot hold.
rtl::TObjectDescription WriteHTTPSettings(const TacHTTP& Component);

// Reads a TacHTTP block into Component and gives it the block's name. Settings objects are
// filled in place. Every property is checked first; any error (wrong class, unknown property,
// wrong kind of value, value out of range, malformed LInfo record) raises
// rtl::EDescriptionError naming the property and its line, and changes nothing.
void ReadHTTPSettings(TacHTTP& Component, const rtl::TObjectDescription& Block);
