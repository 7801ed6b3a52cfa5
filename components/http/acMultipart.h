// multipart/form-data request bodies (RFC 7578): form fields and files as parts, each with its
// name (and a file's name) in a Content-Disposition header, CR LF line ends, and a boundary that
// occurs in no part.
#pragma once

#include <functional>
#include <vector>

#include "rtl/StrUtils.h"

using rtl::String;

// One part of a form: a field (IsFile false) or a file with its file name.
struct TacFormPart {
    String Name;
    String FileName;
    bool IsFile = false;
    String Data;
};

// Gives a new candidate boundary on each call.
using TacBoundarySource = std::function<String()>;

// A random boundary text of 46 characters ("----acHTTPFormBoundary" and 24 random letters and
// digits), valid for RFC 2046.
String RandomFormBoundary();

// The first candidate from Source that occurs in no part's name, file name or data.
String ChooseFormBoundary(const std::vector<TacFormPart>& Parts, const TacBoundarySource& Source);

// A name as it goes between the double quotes of a Content-Disposition parameter: LF, CR and
// the double quote become %0A, %0D and %22 (the escaping browsers use), so no name can end the
// quoted text or the header line.
String EscapeFormName(const String& Name);

// The body: each part after "--" Boundary, then the closing "--" Boundary "--". No parts give
// an empty body (a multipart body needs at least one part).
String BuildFormBody(const std::vector<TacFormPart>& Parts, const String& Boundary);

// The request header line that goes with a body built with Boundary, ended by CR LF.
String FormContentTypeHeader(const String& Boundary);
