/*
 * Checks the settings page that the program carries inside itself. The built-in HTML, script and
 * style sheet must equal the source files byte for byte, and document() must give what
 * compose_document() makes of those three. The remaining tests feed compose_document() small
 * made-up pages to fix the exact text it inserts and the input it refuses.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "settings/webview_pages.h"

namespace {

namespace pages = settings::pages;

// Binary mode keeps line ends as they are, so the comparison is by byte. A file that cannot be
// opened reads as the empty text, which then fails against a built-in page that has content.
std::string source_file(const std::string& name) {
    std::ifstream in(std::filesystem::path(KIRRIN_SOURCE_DIR) / "settings" / "ui" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Pages, TheBuiltInPagesAreTheFilesOfSettingsUi) {
    EXPECT_EQ(pages::index_html(), source_file("index.html"));
    EXPECT_EQ(pages::app_js(), source_file("app.js"));
    EXPECT_EQ(pages::style_css(), source_file("style.css"));
}

TEST(Pages, TheDocumentHoldsTheStyleSheetAndTheScript) {
    const common::Result<std::string> document = pages::document();
    ASSERT_TRUE(document.ok()) << document.error();
    const common::Result<std::string> composed = pages::compose_document(pages::index_html(), pages::style_css(),
                                                                         pages::app_js());
    ASSERT_TRUE(composed.ok());
    EXPECT_EQ(*document, *composed);
    // Neither reference may survive, since the style sheet and script now stand inside the
    // document itself.
    EXPECT_EQ(document->find(pages::STYLE_LINK), std::string::npos);
    EXPECT_EQ(document->find(pages::SCRIPT_TAG), std::string::npos);
}

TEST(Pages, ComposingPutsEachFileInPlaceOfItsReference) {
    const std::string html = "<head>" + std::string(pages::STYLE_LINK) + "</head><body>" +
                             std::string(pages::SCRIPT_TAG) + "</body>";
    const common::Result<std::string> composed = pages::compose_document(html, "b{}\n", "go();\n");
    ASSERT_TRUE(composed.ok());
    // A line feed follows the opening tag and the file's own text comes next unchanged: "b{}\n"
    // becomes "<style>\nb{}\n</style>".
    EXPECT_EQ(*composed, "<head><style>\nb{}\n</style></head><body><script>\ngo();\n</script></body>");
}

TEST(Pages, ComposingRefusesWhatWouldBreakTheDocument) {
    const std::string link(pages::STYLE_LINK);
    const std::string script(pages::SCRIPT_TAG);
    // The first four cases leave the style sheet and script empty, so the error can come from the
    // references alone.
    const struct {
        std::string html, css, js, error;
    } cases[] = {
        {script, "", "", "index.html 中没有 " + link},
        {link, "", "", "index.html 中没有 " + script},
        {link + link + script, "", "", "index.html 中 " + link + " 出现了不止一次"},
        {link + script + script, "", "", "index.html 中 " + script + " 出现了不止一次"},
        // The text that closes the element, in any letter case, would end it early.
        {link + script, "a::after{content:'</Style>'}", "", "style.css 含有 </style"},
        {link + script, "", "s = '</SCRIPT>';", "app.js 含有 </script"},
    };
    for (const auto& c : cases) {
        const common::Result<std::string> composed = pages::compose_document(c.html, c.css, c.js);
        ASSERT_FALSE(composed.ok()) << c.html;
        EXPECT_EQ(composed.error(), c.error);
    }
}

}  // namespace
