// The style and script every preview page carries: the page can be scrolled
// but not clicked, and it scrolls itself to a section with
// velloricPreviewScrollToSectionProgress(id, progress). The frame is
// sandboxed without its own origin, so the editor shell cannot call into it;
// the shell posts {type: "velloric-preview-scroll", id, progress} instead and
// the listener below accepts only that exact shape from the parent window.
#include "webapp/core/web_core.hpp"

namespace velloric::webapp {
namespace {

constexpr std::string_view kMarker = "data-velloric-preview-runtime=\"1\"";

constexpr std::string_view kRuntime =
    "<style data-velloric-preview-runtime=\"1\">\n"
    "html, body { overflow-y: auto; }\n"
    "body, body * { pointer-events: none !important; }\n"
    "a, area { pointer-events: none !important; cursor: default !important; }\n"
    "</style>\n"
    "<script data-velloric-preview-runtime=\"1\">\n"
    "(function () {\n"
    "  document.addEventListener('click', function (event) {\n"
    "    event.preventDefault();\n"
    "    event.stopPropagation();\n"
    "  }, true);\n"
    "  window.velloricPreviewScrollToSectionProgress = function (id, progress) {\n"
    "    try {\n"
    "      if (!id) return;\n"
    "      var text = String(id);\n"
    "      var candidates = [text];\n"
    "      if (text.indexOf('.') >= 0) candidates.push(text.split('.').join('-'));\n"
    "      var element = null;\n"
    "      for (var i = 0; i < candidates.length && !element; i++) {\n"
    "        element = document.getElementById(candidates[i]);\n"
    "      }\n"
    "      if (!element) return;\n"
    "      var p = Number(progress);\n"
    "      if (!isFinite(p)) p = 0;\n"
    "      p = Math.min(1, Math.max(0, p));\n"
    "      var scroller = document.scrollingElement || document.documentElement || document.body;\n"
    "      var top = element.getBoundingClientRect().top + (window.scrollY || window.pageYOffset || 0);\n"
    "      var span = Math.max(0, element.scrollHeight - Math.max(80, window.innerHeight * 0.35));\n"
    "      scroller.scrollTop = Math.max(0, top + p * span);\n"
    "    } catch (error) {\n"
    "    }\n"
    "  };\n"
    "  window.addEventListener('message', function (event) {\n"
    "    if (event.source !== window.parent) return;\n"
    "    var data = event.data;\n"
    "    if (!data || typeof data !== 'object' || Object.getPrototypeOf(data) !== Object.prototype) return;\n"
    "    var keys = Object.keys(data).sort();\n"
    "    if (keys.join(',') !== 'id,progress,type' || data.type !== 'velloric-preview-scroll') return;\n"
    "    if (typeof data.id !== 'string' || typeof data.progress !== 'number') return;\n"
    "    var scroll = window.velloricPreviewScrollToSectionProgress;\n"
    "    if (typeof scroll === 'function') scroll(data.id, data.progress);\n"
    "  });\n"
    "})();\n"
    "</script>\n";

}  // namespace

std::string inject_preview_runtime(std::string_view page) {
  if (page.find(kMarker) != std::string_view::npos) return std::string(page);
  std::size_t head_end = page.find("</head>");
  if (head_end == std::string_view::npos) {
    return "<!doctype html><html><head><meta charset=\"utf-8\">" + std::string(kRuntime) + "</head><body>" +
           std::string(page) + "</body></html>";
  }
  std::string out;
  out.reserve(page.size() + kRuntime.size());
  out.append(page.substr(0, head_end));
  out.append(kRuntime);
  out.append(page.substr(head_end));
  return out;
}

}  // namespace velloric::webapp
