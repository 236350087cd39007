/*
 * Pins down where pdf_content_fault draws the line between page content it accepts and content it
 * reports, using two tables of literal streams. One table must give std::nullopt for each entry,
 * the other a fault.
 */
#include "render/draw/pdf_content_check.hpp"

#include <string>

#include <gtest/gtest.h>

namespace quivane::render {
namespace {

TEST(PdfContentCheck, ReadsWhatTheDrawingLibraryWrites) {
    // The literal is split after \x02 because a hex escape would otherwise swallow the E. Inside
    // the data, EI runs on into x and a parenthesis opens, yet neither may end the image or start
    // a string.
    const std::string image_data = std::string("\x01\x02"
                                               "EIx (\xff]",
                                               8);
    const std::string sound[] = {
        "",
        "q 1 0 0 -1 0 841.889764 cm\n0.2 0.4 0.8 rg 10 20 m 30.5 -40 l h f\nQ\n",
        "BT /f-0-0 1 Tf [(A\\(b) -12 (c\\)) <4142 43>] TJ ET % a comment ) ] >\n",
        "/GS#20a gs << /Type /XObject /Nested << /A [1 2 [3]] >> >> pop",
        "(nested (parens) and \\\\) Tj -9223372036854775808 9223372036854775807 pop",
        "BI /W 2 /H 1 /BPC 8 /CS /G ID " + image_data + " EI Q",
        "BI /W 1 /H 1 ID \x7f EI",
        "12345678901234567890.5 +.5 -3. -12345678901234567890.5 pop",
        "+9223372036854775807 0009223372036854775807 [1 2]TJ<41>Tj/A 1.5.5 --1 pop",
        // Words that start with more digits than an integer holds but are none.
        "99999999999999999999abc -99999999999999999999.0 +99999999999999999999+ + - 12ID pop",
    };
    for (const std::string& content : sound)
        EXPECT_EQ(pdf_content_fault(content), std::nullopt) << content;
}

TEST(PdfContentCheck, FindsWhatAReaderRefuses) {
    // Integers must fit 64 signed bits: 9223372036854775807 passes above, one more fails here. An
    // escaped \) leaves its string open, and #4 lacks its second hex digit.
    const char* faulty[] = {
        "1 0 0 1 0 100000000000000000000 cm",
        "-9223372036854775809 pop",
        "9223372036854775808 pop",
        "+9223372036854775808 pop",
        "[<41>]TJ 1 18446744073709551616 m",
        "(an open string",
        "(a string\\) still open",
        "<41 4G> Tj",
        "<414243",
        "0 0 m ) l",
        "a > b",
        "{ 1 }",
        "[1 2",
        "1 2 ]",
        "<< /A 1",
        "/A 1 >>",
        "/Bad#4 x",
        "BI /W 1 /H 1 ID \x01\x02 no end",
    };
    // Only the presence of a fault is checked, not which one.
    for (const char* content : faulty)
        EXPECT_NE(pdf_content_fault(content), std::nullopt) << content;
}

} // namespace
} // namespace quivane::render
