// The style sheet of the HTML report (html_report_assets.h).
#include "html_report_assets.h"

namespace zanitdi_tool {

const char* const kReportStyle = R"CSS(
body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#222;background:#fff}
h1{font-size:1.3em;margin:0 0 .6em}
h2{font-size:1.1em;margin:1.2em 0 .4em}
pre{background:#f4f4f4;padding:.6em .8em;overflow-x:auto;white-space:pre-wrap}
.note{background:#fff6d6;border-left:4px solid #c9a200;padding:.4em .8em}
.nothing{font-size:1.15em;font-weight:600}
.legend{display:flex;gap:1.6em;flex-wrap:wrap;margin:.6em 0}
.legend span{display:inline-flex;align-items:center;gap:.4em}
.legend i{display:inline-block;width:2.2em;height:.5em;border-radius:.25em}
.main{display:flex;gap:16px;align-items:flex-start}
.views{flex:1 1 0;min-width:0;display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:12px}
.side{flex:0 1 auto;max-width:48%;position:sticky;top:0;max-height:100vh;overflow:auto}
.side h2{margin-top:0}
@media (max-width:1100px){.main{display:block}.views{grid-template-columns:minmax(0,1fr)}.side{position:static;max-width:none;max-height:70vh;margin-top:1em}}
figure{margin:0;border:1px solid #ccc}
figcaption{display:flex;justify-content:space-between;align-items:center;padding:.2em .5em;background:#f4f4f4;font-size:.9em}
figcaption button{font:inherit;padding:0 .4em;margin-left:.2em}
.stack{position:relative;background:#fff;aspect-ratio:4/3;touch-action:none}
.stack canvas{position:absolute;left:0;top:0;width:100%;height:100%}
canvas.view{cursor:grab}
canvas.view:focus{outline:2px solid @SURV@;outline-offset:-2px}
.dim canvas.base{opacity:.3}
.filters{display:flex;flex-wrap:wrap;gap:.4em 1em;margin:.3em 0 .5em}
.filters label{display:inline-flex;gap:.3em;align-items:center}
.filters input{width:6em}
table{border-collapse:collapse;margin-top:.4em}
thead th{position:sticky;top:0;background:#f4f4f4}
th,td{border:1px solid #ccc;padding:.15em .4em;text-align:right;white-space:nowrap}
th:nth-child(2),td:nth-child(2),th:nth-child(3),td:nth-child(3),td:nth-child(10){text-align:left}
th button{font:inherit;font-weight:600;background:none;border:0;padding:0;cursor:pointer}
th[aria-sort=ascending] button::after{content:" \25B2"}
th[aria-sort=descending] button::after{content:" \25BC"}
tbody tr:hover,tbody tr:focus{background:#e8f1f8;outline:none}
tbody tr.sel{background:#cfe3f2}
#removed tbody td{padding:0 .4em;height:22px;line-height:20px}
)CSS";

}  // namespace zanitdi_tool
