#include "render/page.hpp"

#include "common/text.hpp"
#include "render/blocks.hpp"
#include "render/outline.hpp"
#include "render/print.hpp"

namespace velloric {
namespace {

constexpr std::string_view kSidecarPath = "SIDECAR/sidecar.yaml";

struct PageSwitches {
  bool header = false;
  bool outline = false;
  bool intro = false;
  bool cover = false;
};

PageSwitches page_switches(const SidecarRenderHints& settings, RenderProfile profile) {
  auto not_false = [](const std::optional<bool>& v) { return v != false; };
  auto component = [&](const char* name) { return is_component_enabled(settings, name); };
  bool pdf = profile == RenderProfile::Pdf;
  PageSwitches s;
  s.header =
      not_false(settings.header_enabled) && component("header") && (!pdf || settings.pdf.options_sticky_header == true);
  s.outline =
      not_false(settings.outline_enabled) && component("outline") && (!pdf || settings.pdf.options_outline == true);
  s.intro = !pdf && not_false(settings.cover_enabled) && component("document_intro");
  s.cover = pdf && not_false(settings.cover_enabled) && component("cover");
  return s;
}

const std::string* find_entry(const TextMap& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

std::string render_header(const Document& document, const Templates& templates, const SidecarRenderHints& settings,
                          const AssetResolver& resolver) {
  const TextMap& meta = page_metadata(document);
  auto setting = [&](const std::string& value) { return resolve_placeholder(value, settings, document); };
  auto entry = [&](const char* key) {
    const std::string* v = find_entry(meta, key);
    return v ? *v : std::string();
  };
  // A set header text wins even when its placeholders resolve to nothing.
  std::string left = !settings.header_left.empty() ? setting(settings.header_left) : entry("HeaderLeft");
  std::string center;
  if (!settings.header_center.empty())
    center = setting(settings.header_center);
  else if (const std::string* v = find_entry(meta, "HeaderCenter"))
    center = *v;
  else
    center = document.cover && !document.cover->title.empty() ? document.cover->title : document.title;
  std::string right;
  if (!settings.header_right.empty())
    right = setting(settings.header_right);
  else if (const std::string* v = find_entry(meta, "HeaderRight"))
    right = *v;
  else
    right = entry("Version");
  std::string logo = settings.header_logo.empty() ? entry("HeaderSvgSrc") : settings.header_logo;
  if (left.empty() && center.empty() && right.empty() && logo.empty()) return {};

  return tpl(templates.header, {{"{HEADER_SVG_SRC}", escape_html(maybe_embed_src(resolver, logo))},
                                {"{HEADER_LEFT}", escape_html(left)},
                                {"{HEADER_CENTER}", escape_html(center)},
                                {"{HEADER_RIGHT}", escape_html(right)}});
}

std::string render_cover_page(const Document& document, const Templates& templates, const SidecarRenderHints& settings,
                              const AssetResolver& resolver) {
  auto text = [&](const std::string& value, const char* fallback) {
    return resolve_placeholder(value.empty() ? std::string_view(fallback) : std::string_view(value), settings,
                               document);
  };
  auto path = [](const std::string& value, const char* fallback) {
    return value.empty() ? std::string(fallback) : value;
  };
  std::string title = escape_html(text(settings.cover_title, "{metadata.title}"));
  std::string subtitle = escape_html(text(settings.cover_subtitle, "{metadata.subtitle}"));
  std::string description =
      replace_all(escape_html(text(settings.cover_description, "{metadata.description}")), "\n", "<br/>\n");
  std::string date = escape_html(text(settings.cover_date, "{metadata.date}"));
  std::string product =
      escape_html(maybe_embed_src(resolver, path(settings.cover_product_image, "SIDECAR/assets/imgs/product.jpg")));
  std::string background =
      escape_html(maybe_embed_src(resolver, path(settings.cover_background_image, "SIDECAR/assets/imgs/cover-bg.svg")));
  std::string filled = tpl(templates.cover, {{"{TITLE}", title},
                                             {"{SUBTITLE}", subtitle},
                                             {"{DESCRIPTION}", description},
                                             {"{DATE}", date},
                                             {"{COVER_PRODUCT_SRC}", product},
                                             {"{COVER_BG_SRC}", background}});
  // A project's cover template may hold metadata placeholders of its own.
  return resolve_placeholder(filled, settings, document);
}

std::string render_print_css(const Document& document, const SidecarRenderHints& settings,
                             const AssetResolver& resolver) {
  const std::string& path = settings.pdf.css_print.empty() ? settings.css.print : settings.pdf.css_print;
  if (path.empty()) return {};
  std::string out = css_tag(resolver, path);
  if (settings.pdf.section_break_level) out += render_section_break_css(*settings.pdf.section_break_level);
  out += render_pdf_margin_boxes_css(document, settings);
  return out;
}

}  // namespace

std::string css_tag(const AssetResolver& resolver, std::string_view path) {
  if (path.empty()) return {};
  auto text = resolver.read_text(path);
  if (!text.ok()) return {};
  return "<style>\n" + text.value() + "\n</style>";
}

std::string render_html_from_templates(const Document& document, const Templates& templates,
                                       const SidecarRenderHints& settings, const AssetResolver& resolver,
                                       RenderProfile profile) {
  const bool pdf = profile == RenderProfile::Pdf;
  const PageSwitches on = page_switches(settings, profile);

  // The page is held as pieces until the very end, so the body (most of
  // the page) is copied once instead of once per placeholder.
  std::vector<std::string> blocks;
  blocks.reserve(document.children.size() + 1);
  if (on.intro) blocks.push_back(render_document_intro(document));
  for (const Node& node : document.children) blocks.push_back(render_node(node, templates, settings, resolver));
  Pieces content(blocks.begin(), blocks.end());

  std::string outline;
  Pieces body;
  if (on.outline) {
    outline = render_outline(document.children, settings.outline_max_depth);
    std::string_view title =
        settings.outline_title.empty() ? std::string_view("Outline") : std::string_view(settings.outline_title);
    body = tpl_pieces(Pieces{templates.layout},
                      {{"{OUTLINE_TITLE}", {title}}, {"{OUTLINE}", {outline}}, {"{CONTENT}", content}, {"{BODY}", {}}});
  } else {
    body = std::move(content);
  }

  std::string header = on.header ? render_header(document, templates, settings, resolver) : std::string();

  const CssPaths& css = settings.css;
  std::string css_reset = css_tag(resolver, css.reset);
  std::string css_variables = css_tag(resolver, css.variables);
  std::string css_layout = css_tag(resolver, css.layout);
  std::string css_blocks = css_tag(resolver, css.blocks);
  std::string css_header = css_tag(resolver, css.header);
  std::string css_cover = css.cover.empty() ? std::string() : css_tag(resolver, css.cover);
  std::string css_print = pdf ? render_print_css(document, settings, resolver) : std::string();

  std::string base = templates.base;
  if (base.find("{CSS_PRINT}") == std::string::npos) base = replace_all(base, "</head>", "  {CSS_PRINT}\n</head>");

  std::string cover;
  if (pdf) {
    if (on.cover) cover = render_cover_page(document, templates, settings, resolver);
    cover += render_pdf_toc(document.children, settings);
  }
  std::string_view scripts = pdf ? std::string_view(render_print_runtime_script()) : std::string_view();

  std::string title = escape_html(document.title);
  std::string_view profile_class = pdf ? "vlr-profile-pdf" : "vlr-profile-screen";
  return join_pieces(tpl_pieces(Pieces{base}, {{"{TITLE}", {title}},
                                               {"{HEADER}", {header}},
                                               {"{BODY}", body},
                                               {"{PDF_HEADER}", {}},
                                               {"{PDF_FOOTER}", {}},
                                               {"{COVER}", {cover}},
                                               {"{CSS_RESET}", {css_reset}},
                                               {"{CSS_VARIABLES}", {css_variables}},
                                               {"{CSS_LAYOUT}", {css_layout}},
                                               {"{CSS_BLOCKS}", {css_blocks}},
                                               {"{CSS_HEADER}", {css_header}},
                                               {"{CSS_COVER}", {css_cover}},
                                               {"{CSS_PRINT}", {css_print}},
                                               {"{PROFILE_CLASS}", {profile_class}},
                                               {"{CSS}", {}},
                                               {"{HEADER_SVG_CSS}", {}},
                                               {"{LAYOUT_CSS}", {}},
                                               {"{COVER_CSS}", {}},
                                               {"{SECTION_CSS}", {}},
                                               {"{PARAGRAPH_CSS}", {}},
                                               {"{LIST_CSS}", {}},
                                               {"{FIGURE_CSS}", {}},
                                               {"{CODE_BLOCK_CSS}", {}},
                                               {"{ADMONITION_CSS}", {}},
                                               {"{TABLE_CSS}", {}},
                                               {"{SCRIPTS}", {scripts}}}));
}

Result<std::string> render_html_with_resolver_profile(const Document& document, const AssetResolver& resolver,
                                                      RenderProfile profile) {
  auto sidecar = resolver.read_text(kSidecarPath);
  SidecarRenderHints settings = sidecar.ok() ? parse_sidecar_render_hints(sidecar.value()) : settings_without_sidecar();
  Templates templates = Templates::load_with_resolver(resolver, settings);
  return render_html_from_templates(document, templates, settings, resolver, profile);
}

std::string render_html_fallback_embedded(const Document& document, const AssetResolver& resolver) {
  return render_html_from_templates(document, Templates::builtin(), SidecarRenderHints{}, resolver,
                                    RenderProfile::Screen);
}

std::string render_html_fallback(const Document& document) {
  return render_html_fallback_embedded(document, FsAssetResolver{});
}

std::string render_html(const Document& document) { return render_html_profile(document, RenderProfile::Screen); }

std::string render_html_profile(const Document& document, RenderProfile profile) {
  auto page = render_html_with_resolver_profile(document, FsAssetResolver{}, profile);
  return page.ok() ? std::move(page).value() : render_html_fallback(document);
}

std::string render_html_embedded(const Document& document, const std::filesystem::path& root) {
  return render_html_embedded_profile(document, root, RenderProfile::Screen);
}

std::string render_html_embedded_profile(const Document& document, const std::filesystem::path& root,
                                         RenderProfile profile) {
  RootedAssetResolver resolver(root);
  auto page = render_html_with_resolver_profile(document, resolver, profile);
  return page.ok() ? std::move(page).value() : render_html_fallback_embedded(document, resolver);
}

}  // namespace velloric
