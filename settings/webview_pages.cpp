#include "settings/webview_pages.h"

#include "common/text.h"

namespace settings::pages {

namespace {

// Replaces the single occurrence of tag; fails when there is none or more than one.
common::Result<void> replace_once(std::string& html, std::string_view tag, std::string_view replacement) {
    const std::size_t at = html.find(tag);
    if (at == std::string::npos) return common::err("index.html 中没有 " + std::string(tag));
    if (html.find(tag, at + tag.size()) != std::string::npos) {
        return common::err("index.html 中 " + std::string(tag) + " 出现了不止一次");
    }
    html.replace(at, tag.size(), replacement);
    return {};
}

}  // namespace

common::Result<std::string> compose_document(std::string_view html, std::string_view css, std::string_view js) {
    // Inside the element, the text that closes it would end it early.
    if (common::contains_ignoring_ascii_case(css, "</style")) return common::err("style.css 含有 </style");
    if (common::contains_ignoring_ascii_case(js, "</script")) return common::err("app.js 含有 </script");

    std::string out(html);
    std::string style = "<style>\n";
    style += css;
    style += "</style>";
    KIRRIN_TRY(replace_once(out, STYLE_LINK, style));
    std::string script = "<script>\n";
    script += js;
    script += "</script>";
    KIRRIN_TRY(replace_once(out, SCRIPT_TAG, script));
    return out;
}

common::Result<std::string> document() { return compose_document(index_html(), style_css(), app_js()); }

}  // namespace settings::pages
