// The page side of the Linux backend.
//
// Two URI schemes carry everything between pages and the window shell:
//  - kestrune://localhost/<path> serves the application's local pages from
//    the asset table;
//  - kestrune-ipc://localhost/<url-encoded command> carries page commands:
//    a POST whose body is the JSON arguments (or raw bytes). The caller is
//    taken from what the page cannot forge: the web view the request came
//    from and the Origin header the engine sets on every POST. The core runs
//    the access check on the call before anything else happens.
// Both are secure schemes, so https pages may use them without mixed-content
// blocking. WebKit sends no CORS preflight to scheme handlers; the answer
// carries the CORS headers the engine checks before the page may read it.
#include "webview.hpp"

#include <libsoup/soup.h>

#include <cstring>
#include <string_view>
#include <thread>

#include "korvo/app.hpp"
#include "korvo/assets.hpp"

namespace korvo::gtk {
namespace {

constexpr std::string_view kIndexPath = "/index.html";
constexpr const char* kNativeKey = "korvo-native-window";
// Tells the page whether a non-200 answer is a rejection of the command.
constexpr const char* kStatusHeader = "Korvo-Status";

std::thread::id main_thread = std::this_thread::get_id();

// Test builds name a certificate that the web view accepts for the web
// application's host; real builds leave it empty.
constexpr std::string_view kTestCertificate = KORVO_TEST_CERTIFICATE;
constexpr bool kTestBuild = !kTestCertificate.empty();


const char* reason_phrase(guint status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Error";
  }
}

// Answers a scheme request with the stream's bytes.
void finish_stream(WebKitURISchemeRequest* request, guint status, const char* content_type, GInputStream* stream,
                   gint64 length, SoupMessageHeaders* headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, reason_phrase(status));
  webkit_uri_scheme_response_set_content_type(response, content_type);
  if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Answers a scheme request with the bytes; the bytes are handed over, not
// copied.
void finish(WebKitURISchemeRequest* request, guint status, const char* content_type, GBytes* bytes,
            SoupMessageHeaders* headers) {
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  finish_stream(request, status, content_type, g_memory_input_stream_new_from_bytes(bytes), length, headers);
  g_bytes_unref(bytes);
}

GBytes* bytes_of(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

GBytes* bytes_of(std::vector<std::uint8_t> data) {
  auto* owned = new std::vector<std::uint8_t>(std::move(data));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
}

// ------------------------------------------------------------ local pages

const char* content_type_of(std::string_view path) {
  auto ends = [&](std::string_view ext) { return path.ends_with(ext); };
  if (ends(".html") || ends(".htm")) return "text/html; charset=utf-8";
  if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".json")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

void on_local_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& context = *static_cast<const AppContext*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "";
  if (path.empty() || path == "/") path = kIndexPath;
  std::optional<std::vector<std::uint8_t>> page;
  // Only the one host is ours; kestrune://elsewhere/ serves nothing.
  if (uri && g_str_has_prefix(uri, kLocalBase)) page = asset_table_get(context.assetTable, path);
  if (!page) {
    finish(request, 404, "text/plain; charset=utf-8", bytes_of(std::string("not found")), nullptr);
    return;
  }
  finish(request, 200, content_type_of(path), bytes_of(std::move(*page)), nullptr);
}

// ------------------------------------------------------------ page commands

std::shared_ptr<NativeWindow> window_of(WebKitWebView* webview) {
  if (!webview) return nullptr;
  auto* weak = static_cast<std::weak_ptr<NativeWindow>*>(g_object_get_data(G_OBJECT(webview), kNativeKey));
  return weak ? weak->lock() : nullptr;
}

SoupMessageHeaders* answer_headers(const std::string& origin, bool resolved) {
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!origin.empty()) soup_message_headers_append(h, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_append(h, "Access-Control-Expose-Headers", kStatusHeader);
  soup_message_headers_append(h, kStatusHeader, resolved ? "resolve" : "reject");
  soup_message_headers_append(h, "Cache-Control", "no-store");
  return h;
}

// A text that JSON carries as it is: printable ASCII without quote or
// backslash (base64, identifiers, most answers).
bool plain_json_text(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  bool plain = true;
  // No early exit: a branch-free loop the compiler vectorises.
  for (; p != end; ++p) plain &= (*p >= 0x20) & (*p <= 0x7e) & (*p != '"') & (*p != '\\');
  return plain;
}

// The answer's JSON text, made once. A text answer that needs no escaping
// (a track as base64) goes out as it lies, between two quote marks, without
// a copy; anything else is serialised, invalid UTF-8 becoming U+FFFD rather
// than failing the answer.
void answer(WebKitURISchemeRequest* request, const std::string& origin, guint status, Json value) {
  SoupMessageHeaders* headers = answer_headers(origin, status == 200);
  if (value.is_string() && plain_json_text(value.get_ref<const std::string&>())) {
    auto* text = new std::string(std::move(value.get_ref<std::string&>()));
    const auto length = static_cast<gint64>(text->size() + 2);
    GBytes* quote = g_bytes_new_static("\"", 1);
    GBytes* body = g_bytes_new_with_free_func(text->data(), text->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GInputStream* stream = g_memory_input_stream_new();
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), quote);
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), body);
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), quote);
    g_bytes_unref(body);
    g_bytes_unref(quote);
    finish_stream(request, status, "application/json", stream, length, headers);
    return;
  }
  finish(request, status, "application/json",
         bytes_of(value.dump(-1, ' ', false, Json::error_handler_t::replace)), headers);
}

void refuse(WebKitURISchemeRequest* request, const std::string& origin, guint status, const std::string& text) {
  answer(request, origin, status, Json(text));
}

// The request's answer, owned by the call's resolver. A call that is
// released without an answer still ends the page's request.
class PendingAnswer {
 public:
  PendingAnswer(WebKitURISchemeRequest* request, std::string origin, std::string name)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), origin_(std::move(origin)), name_(std::move(name)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() {
    if (!request_) return;
    deliver({false, Json("Command " + name_ + " was dropped without an answer")});
  }

  void deliver(CommandReply reply) {
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    if (!request) return;
    auto send = [request, origin = origin_, reply = std::move(reply)]() mutable {
      answer(request, origin, reply.ok ? 200 : 400, std::move(reply.value));
      g_object_unref(request);
    };
    if (std::this_thread::get_id() == main_thread) send();
    else run_on_main(std::move(send));
  }

 private:
  WebKitURISchemeRequest* request_;
  std::string origin_;
  std::string name_;
};

Result<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  GError* error = nullptr;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  g_object_unref(stream);
  if (error) {
    std::string message = error->message;
    g_error_free(error);
    return Error{"cannot read the command's body: " + message};
  }
  return body;
}

// The page's origin from the engine-set header; none when the header is
// missing, "null" (an opaque origin) or not an address.
std::optional<PageOrigin> page_origin(const std::string& origin) {
  if (origin.empty() || origin == "null") return std::nullopt;
  if (origin == kLocalOrigin) return PageOrigin::local();
  auto url = parse_url(origin + "/");
  if (!url) return std::nullopt;
  return PageOrigin::remote(std::move(url).value());
}

void on_command_request(WebKitURISchemeRequest* request, gpointer) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const std::string origin = origin_header ? origin_header : "";

  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  char* decoded = raw_path && raw_path[0] == '/' ? g_uri_unescape_string(raw_path + 1, nullptr) : nullptr;
  const std::string name = decoded ? decoded : "";
  g_free(decoded);

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::strcmp(method, "POST") != 0) {
    refuse(request, origin, 405, "page commands are sent with POST");
    return;
  }
  auto caller_origin = page_origin(origin);
  auto native = window_of(webkit_uri_scheme_request_get_web_view(request));
  if (!caller_origin || !native || name.empty()) {
    refuse(request, origin, 403, access_refusal_text(name));
    return;
  }

  auto raw = read_body(request);
  if (!raw) {
    refuse(request, origin, 400, raw.error().message);
    return;
  }
  CommandCall call;
  call.name = name;
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  if (type && std::strcmp(type, "application/octet-stream") == 0) {
    call.body = std::move(raw).value();
  } else if (raw->empty()) {
    call.body = Json::object();
  } else {
    Json args = Json::parse(raw->begin(), raw->end(), nullptr, false);
    if (args.is_discarded()) {
      refuse(request, origin, 400, "the arguments of " + name + " are not JSON");
      return;
    }
    call.body = std::move(args);
  }
  call.caller = CallerInfo{native->label, native->label, std::move(*caller_origin)};
  auto pending = std::make_shared<PendingAnswer>(request, origin, name);
  call.resolver = [pending](CommandReply reply) { pending->deliver(std::move(reply)); };
  auto sink = native->events.page_call;
  if (!sink) {
    pending->deliver({false, Json(access_refusal_text(name))});
    return;
  }
  // A command that fails on bad input must not take the shell down: the
  // call's answer (its resolver) is released with it and tells the page.
  try {
    guarded([&] { sink(std::move(call)); });
  } catch (const std::exception& error) {
    log_error(std::string("page command ") + name + " failed: " + error.what());
  }
}

// ------------------------------------------------------------ loading

// An address that cannot be loaded shows the local placeholder page in its
// place. The placeholder is loaded with the failing address as its
// unreachable address, so the engine's own reload retries that address; a
// reload from the page itself, or F5 / ctrl+R while it shows, is turned into
// a new attempt too, since the placeholder's document lives at the local base
// address.
struct Placeholder {
  std::string failing_uri;
  bool loading = false;  // the placeholder's own navigation is next
  bool shown = false;
};

constexpr const char* kPlaceholderKey = "korvo-placeholder";

Placeholder& placeholder_of(WebKitWebView* webview) {
  auto* p = static_cast<Placeholder*>(g_object_get_data(G_OBJECT(webview), kPlaceholderKey));
  if (!p) {
    p = new Placeholder;
    g_object_set_data_full(G_OBJECT(webview), kPlaceholderKey, p,
                           [](gpointer data) { delete static_cast<Placeholder*>(data); });
  }
  return *p;
}

gboolean on_load_failed(WebKitWebView* webview, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  const auto& context = *static_cast<const AppContext*>(data);
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  if (!failing_uri || g_str_has_prefix(failing_uri, kLocalBase)) return FALSE;
  auto page = asset_table_get(context.assetTable, kIndexPath);
  if (!page) return FALSE;
  std::string html(page->begin(), page->end());
  Placeholder& state = placeholder_of(webview);
  state.failing_uri = failing_uri;
  state.loading = true;
  state.shown = false;
  webkit_web_view_load_alternate_html(webview, html.c_str(), failing_uri, kLocalBase);
  return TRUE;
}

void retry_address(WebKitWebView* webview, Placeholder& state) {
  state.shown = false;
  const std::string uri = state.failing_uri;
  webkit_web_view_load_uri(webview, uri.c_str());
}

gboolean on_decide_policy(WebKitWebView* webview, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  Placeholder& state = placeholder_of(webview);
  if (state.loading) {
    state.loading = false;
    state.shown = true;
    return FALSE;
  }
  if (!state.shown) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && std::strcmp(uri, kLocalBase) == 0) {
    webkit_policy_decision_ignore(decision);
    retry_address(webview, state);
    return TRUE;
  }
  state.shown = false;
  return FALSE;
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  const bool reload = (event->keyval == GDK_KEY_F5 && mods == 0) ||
                      ((event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R) && mods == GDK_CONTROL_MASK);
  if (!reload) return FALSE;
  // Elsewhere the keys belong to the page.
  auto* webview = WEBKIT_WEB_VIEW(widget);
  Placeholder& state = placeholder_of(webview);
  if (!state.shown) return FALSE;
  retry_address(webview, state);
  return TRUE;
}

void allow_test_certificate(WebKitWebContext* web_context, const WindowSettings& settings) {
  if constexpr (kTestBuild) {
    const auto* external = std::get_if<ExternalUrl>(&settings.url);
    if (!external || external->url.scheme() != "https") return;
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(std::string(kTestCertificate).c_str(), &error);
    if (!certificate) {
      log_error(std::string("test certificate not loaded: ") + (error ? error->message : "unknown error"));
      if (error) g_error_free(error);
      return;
    }
    webkit_web_context_allow_tls_certificate_for_host(web_context, certificate, external->url.host().c_str());
    g_object_unref(certificate);
  } else {
    (void)web_context;
    (void)settings;
  }
}

// The window shell's own start script: who the page is, before the page API
// reads it.
std::string start_script(const std::string& label) {
  Json metadata = {{"currentWindow", {{"label", label}}},
                   {"currentWebview", {{"label", label}, {"windowLabel", label}}}};
  return "Object.defineProperty(window,'__KORVO_INTERNALS__',{value:{metadata:" + metadata.dump() +
         ",ipc:'kestrune-ipc://localhost/'},writable:false,configurable:false});";
}

void add_script(WebKitUserContentManager* manager, const std::string& source, WebKitUserScriptInjectionTime when) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when,
                                                    nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// Test builds only: a script of the end-to-end tests that pages without
// scripts of their own (the placeholder page) run after the page scripts.
void add_test_script(WebKitUserContentManager* manager) {
  if constexpr (kTestBuild) {
    const char* file = g_getenv("KESTRUNE_TEST_PAGE_SCRIPT");
    gchar* text = nullptr;
    if (file && g_file_get_contents(file, &text, nullptr, nullptr)) {
      add_script(manager, text, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
      g_free(text);
    }
  } else {
    (void)manager;
  }
}

}  // namespace

WebKitWebContext* shared_web_context(const AppContext& context) {
  static WebKitWebContext* web_context = nullptr;
  if (web_context) return web_context;
  web_context = webkit_web_context_get_default();
  auto* data = const_cast<AppContext*>(&context);
  webkit_web_context_register_uri_scheme(web_context, kLocalScheme, on_local_request, data, nullptr);
  webkit_web_context_register_uri_scheme(web_context, kCommandScheme, on_command_request, data, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kCommandScheme);
  return web_context;
}

WebKitWebView* make_web_view(const WindowSettings& settings, const AppContext& context) {
  WebKitWebContext* web_context = shared_web_context(context);
  allow_test_certificate(web_context, settings);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  if (context.pageScripts) {
    add_script(manager, start_script(settings.label), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    for (std::string_view script : context.pageScripts->scripts)
      add_script(manager, std::string(script), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  }
  add_test_script(manager);

  auto* webview = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", manager, nullptr));
  g_object_unref(manager);

  WebKitSettings* web_settings = webkit_web_view_get_settings(webview);
#ifdef NDEBUG
  constexpr bool kDebugBuild = false;
#else
  constexpr bool kDebugBuild = true;
#endif
  webkit_settings_set_enable_developer_extras(web_settings, settings.devtools.value_or(kDebugBuild));
  webkit_settings_set_enable_javascript(web_settings, !settings.javascriptDisabled);
  if (settings.userAgent) webkit_settings_set_user_agent(web_settings, settings.userAgent->c_str());
  if (settings.backgroundColor) {
    const Color& c = *settings.backgroundColor;
    GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(webview, &rgba);
  }
  // Files dropped on the window are not opened as pages.
  if (!settings.dragDropEnabled) gtk_drag_dest_unset(GTK_WIDGET(webview));

  g_signal_connect(webview, "load-failed", G_CALLBACK(on_load_failed), const_cast<AppContext*>(&context));
  g_signal_connect(webview, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(webview, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  return webview;
}

void attach_window(WebKitWebView* webview, const std::shared_ptr<NativeWindow>& native) {
  g_object_set_data_full(G_OBJECT(webview), kNativeKey, new std::weak_ptr<NativeWindow>(native),
                         [](gpointer p) { delete static_cast<std::weak_ptr<NativeWindow>*>(p); });
}

void load_window_url(WebKitWebView* webview, const WindowSettings& settings) {
  std::string address;
  if (const auto* external = std::get_if<ExternalUrl>(&settings.url)) address = external->url.href();
  else if (const auto* custom = std::get_if<CustomProtocolUrl>(&settings.url)) address = custom->url.href();
  else {
    std::string path = std::get<AppPagePath>(settings.url).path.generic_string();
    while (path.starts_with('/')) path.erase(0, 1);
    address = std::string(kLocalBase) + path;
  }
  webkit_web_view_load_uri(webview, address.c_str());
}

}  // namespace korvo::gtk
