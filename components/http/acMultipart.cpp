// multipart/form-data bodies (see acMultipart.h).
#include "acMultipart.h"

#include <random>

namespace {

constexpr const char* kBoundaryPrefix = "----acHTTPFormBoundary";
constexpr int kBoundaryRandomChars = 24;
constexpr const char* kCRLF = "\r\n";

bool OccursInPart(const TacFormPart& Part, const String& Text) {
    return Part.Name.find(Text) != String::npos || Part.FileName.find(Text) != String::npos ||
           Part.Data.find(Text) != String::npos;
}

}  // namespace

String RandomFormBoundary() {
    static constexpr char kAlphabet[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device device;
    // Two 32-bit draws of the device, one shifted into the high half, give the generator a full
    // 64-bit seed.
    std::mt19937_64 generator((static_cast<uint64_t>(device()) << 32) ^
                              static_cast<uint64_t>(device()));
    // sizeof kAlphabet counts the 62 letters and digits plus the closing NUL, so the upper bound
    // 61 picks only real characters and never the terminator.
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    String boundary = kBoundaryPrefix;
    for (int i = 0; i < kBoundaryRandomChars; ++i) boundary += kAlphabet[pick(generator)];
    return boundary;
}

String ChooseFormBoundary(const std::vector<TacFormPart>& Parts, const TacBoundarySource& Source) {
    for (;;) {
        String candidate = Source();
        // An empty candidate counts as a clash, so it is never returned; the loop asks Source
        // again until some candidate occurs in no part.
        bool clash = candidate.empty();
        for (const TacFormPart& part : Parts) {
            if (clash) break;
            clash = OccursInPart(part, candidate);
        }
        if (!clash) return candidate;
    }
}

String EscapeFormName(const String& Name) {
    String out;
    out.reserve(Name.size());
    for (const char ch : Name) {
        switch (ch) {
            case '\n':
                out += "%0A";
                break;
            case '\r':
                out += "%0D";
                break;
            case '"':
                out += "%22";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

String BuildFormBody(const std::vector<TacFormPart>& Parts, const String& Boundary) {
    if (Parts.empty()) return String();
    size_t size = 0;
    for (const TacFormPart& part : Parts)
        size += part.Data.size() + part.Name.size() * 3 + part.FileName.size() * 3 + 160;
    String body;
    // The boundary appears once per part and once more in the closing line.
    body.reserve(size + Boundary.size() * (Parts.size() + 1));
    for (const TacFormPart& part : Parts) {
        body += "--" + Boundary + kCRLF;
        body += "Content-Disposition: form-data; name=\"" + EscapeFormName(part.Name) + "\"";
        if (part.IsFile) {
            body += "; filename=\"" + EscapeFormName(part.FileName) + "\"" + kCRLF;
            body += String("Content-Type: application/octet-stream") + kCRLF;
        } else {
            body += kCRLF;
        }
        // The empty line ends the part's headers; the data follows unchanged.
        body += kCRLF;
        body += part.Data;
        // This CR LF ends the data and comes before the next "--" boundary line or the closing
        // one.
        body += kCRLF;
    }
    body += "--" + Boundary + "--" + kCRLF;
    return body;
}

String FormContentTypeHeader(const String& Boundary) {
    return "Content-Type: multipart/form-data; boundary=" + Boundary + kCRLF;
}
