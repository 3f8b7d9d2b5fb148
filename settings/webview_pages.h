#pragma once
// The pages, built into the program (the build writes their bytes into a
// generated source) and handed to the web view as one document.

#include <string>
#include <string_view>

#include "common/result.h"

namespace settings::pages {

// The files of settings/ui as they were at build time.
std::string_view index_html();
std::string_view app_js();
std::string_view style_css();

inline constexpr std::string_view STYLE_LINK = R"(<link rel="stylesheet" href="style.css">)";
inline constexpr std::string_view SCRIPT_TAG = R"(<script src="app.js"></script>)";

// html with its one STYLE_LINK replaced by a <style> element holding css and its
// one SCRIPT_TAG by a <script> element holding js: the web view is given a
// document, not a place to fetch files from.
common::Result<std::string> compose_document(std::string_view html, std::string_view css, std::string_view js);

// The built-in pages composed.
common::Result<std::string> document();

}  // namespace settings::pages
