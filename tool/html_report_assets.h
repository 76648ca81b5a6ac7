// The HTML report's inline style sheet (html_report_style.cpp) and script
// (html_report_script.cpp).
#ifndef ZANITDI_TOOL_HTML_REPORT_ASSETS_H
#define ZANITDI_TOOL_HTML_REPORT_ASSETS_H

namespace zanitdi_tool {

// @KEPT@, @SURV@ and @REM@ stand for the colours of kept geometry, survivors and
// removed entities.
extern const char* const kReportStyle;
// Reads the page's data blocks (#model, #kept-xyz, #kept-counts,
// #must-xyz), draws the views on their canvases and drives the table.
extern const char* const kReportScript;

}  // namespace zanitdi_tool

#endif
