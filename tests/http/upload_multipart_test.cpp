// The multipart/form-data builder: the boundary never occurs in a part, names cannot break the
// Content-Disposition header, and the layout of a body.
#include <gtest/gtest.h>

#include "acMultipart.h"

namespace {

// A plain field has no file name and IsFile false; File sets IsFile true and keeps the given file
// name.
TacFormPart Field(const String& Name, const String& Data) {
    return TacFormPart{Name, String(), false, Data};
}

TacFormPart File(const String& Name, const String& FileName, const String& Data) {
    return TacFormPart{Name, FileName, true, Data};
}

TEST(MultipartTest, BoundaryOccursInNoPart) {
    const std::vector<TacFormPart> parts = {Field("a", "x--AAA--y"), File("BBB", "f", "data"),
                                            File("f", "CCC.txt", "data")};
    std::vector<String> candidates = {"AAA", "", "BBB", "CCC", "DDD"};
    size_t next = 0;
    // The candidate generator is called until one fits: "AAA" occurs in a field's data, "" is
    // refused, "BBB" is a part's name and "CCC" is in a file name, so "DDD" is taken; at() throws
    // if more are asked for.
    EXPECT_EQ(ChooseFormBoundary(parts, [&] { return candidates.at(next++); }), "DDD");

    const String random = RandomFormBoundary();
    // Random boundaries are 46 characters of letters, digits and '-', and two calls differ.
    EXPECT_EQ(random.size(), 46u);
    EXPECT_NE(random, RandomFormBoundary());
    for (const char ch : random)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-');
}

TEST(MultipartTest, NamesCannotLeaveTheirQuotes) {
    struct Case {
        String Name, Escaped;
    };
    // Only the double quote, CR and LF are percent-encoded; a '%' stays as it is, and an empty
    // name stays empty.
    for (const Case& c : {Case{"plain name.txt", "plain name.txt"}, Case{"a\"b", "a%22b"},
                          Case{"line\r\nbreak", "line%0D%0Abreak"}, Case{"\n\r\"", "%0A%0D%22"},
                          Case{"100%", "100%"}, Case{"", ""}}) {
        EXPECT_EQ(EscapeFormName(c.Name), c.Escaped);
    }
}

TEST(MultipartTest, BodyLayout) {
    // An empty part list gives an empty body, without even the closing delimiter.
    EXPECT_EQ(BuildFormBody({}, "B"), "");
    // Each part opens with --B and CRLF; a file part adds its file name and the octet-stream type;
    // data goes out byte for byte, NUL included, and ends with CRLF; --B-- and CRLF close the
    // body.
    EXPECT_EQ(BuildFormBody({Field("n\"", "v"), File("f", "a\r\n.bin", String("\0\r\n", 3))}, "B"),
              String("--B\r\n"
                     "Content-Disposition: form-data; name=\"n%22\"\r\n"
                     "\r\n"
                     "v\r\n"
                     "--B\r\n"
                     "Content-Disposition: form-data; name=\"f\"; filename=\"a%0D%0A.bin\"\r\n"
                     "Content-Type: application/octet-stream\r\n"
                     "\r\n") +
                  String("\0\r\n", 3) + "\r\n--B--\r\n");
    EXPECT_EQ(FormContentTypeHeader("B"), "Content-Type: multipart/form-data; boundary=B\r\n");
}

}  // namespace
