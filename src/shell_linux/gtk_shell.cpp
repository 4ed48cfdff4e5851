#include "shell_linux/gtk_shell.h"

#include <gdk/gdkx.h>
// Xlib's macro of that name would hide the launcher's own Status.
#undef Status

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "shell/framing.h"
#include "shell/page.h"

// GtkStatusIcon is deprecated in GTK 3, yet it is the toolkit's only XEmbed tray icon, and
// XEmbed is what gives click, menu and a hover geometry on the desktops that still show it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace ironvale::shell_linux {

namespace {

using shell::WindowLabel;

// A view's messages arrive with the label of the window it belongs to.
struct ViewTag {
  GtkShell* shell;
  WindowLabel label;
};

std::string js_string_literal(const std::string& text) {
  // ASCII-only JSON string: a valid JavaScript literal whatever the message holds.
  return Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
}

template <typename F>
void on_main_thread(F&& work, int priority = G_PRIORITY_DEFAULT) {
  auto* boxed = new std::function<void()>(std::forward<F>(work));
  g_idle_add_full(
      priority,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Reports the first contentful paint of the main page (diagnostics and the benchmark only).
constexpr const char* kFirstPaintProbe = R"JS((function () {
  var sent = false;
  function post() {
    if (sent) return;
    sent = true;
    window.webkit.messageHandlers.ironvale.postMessage(JSON.stringify({ id: -1, cmd: 'window:first_paint', args: {} }));
  }
  var types = (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes) || [];
  if (types.indexOf('paint') >= 0) {
    new PerformanceObserver(function (list) {
      if (list.getEntries().some(function (e) { return e.name === 'first-contentful-paint'; })) post();
    }).observe({ type: 'paint', buffered: true });
  } else {
    addEventListener('load', function () { requestAnimationFrame(function () { requestAnimationFrame(post); }); });
  }
})();)JS";

}  // namespace

Result<GList*> load_app_icons() {
  GList* icons = nullptr;
  for (const auto& file : shell::embedded_icons()) {
    if (!file.path.ends_with(".png")) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    const bool written = gdk_pixbuf_loader_write(loader, file.bytes.data(), file.bytes.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
      icons = g_list_append(icons, g_object_ref(pixbuf));
    g_object_unref(loader);
  }
  if (!icons) return fail(std::string(shell::kMissingIconText));
  return icons;
}

GtkShell::GtkShell(app::App& app, ShellOptions options)
    : app_(app), options_(options), policy_(shell::content_security_policy()) {
  context_ = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context_, options_.sandbox);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(shell::kPageScheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkShell::on_uri_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  // Events reach both windows; they may be raised on any thread.
  event_subscription_ = app_.events.subscribe([this](const std::string& name, const Json& payload) {
    std::string message = shell::event_message(name, payload);
    std::string payload_text = options_.trace ? to_json_text(payload) : std::string();
    on_main_thread([this, name, message = std::move(message), payload_text = std::move(payload_text)] {
      // The payload too (progress is small): a test reads how far a download got from it.
      trace("[bridge] event " + name + " " + payload_text);
      send_to(WindowLabel::main, message, name);
      send_to(WindowLabel::tray_status, message, name);
      if (name == "download-progress") watch_pointer();
    });
  });
}

GtkShell::~GtkShell() {
  app_.events.unsubscribe(event_subscription_);
  app_.windows.attach(nullptr);
}

void GtkShell::trace(const std::string& line) const {
  if (!options_.trace) return;
  // One line per entry whatever the page sent.
  const std::string out = shell::trace_line(line);
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void GtkShell::on_uri_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const shell::PageResponse page = shell::serve_page(uri ? uri : "", shell::embedded_page(), self->policy_);
  GInputStream* stream = g_memory_input_stream_new_from_data(page.body.data(), static_cast<gssize>(page.body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  // The header list replaces what set_content_type stored, so the type goes in it as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_set_content_type(headers, page.content_type.c_str(), nullptr);
  for (const auto& [name, value] : page.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

WebKitWebView* GtkShell::make_view(WindowLabel label, bool first_paint_probe) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* tag = new ViewTag{this, label};
  g_signal_connect_data(
      content, "script-message-received::ironvale",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* t = static_cast<ViewTag*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
        t->shell->on_page_message(t->label, text ? text : "");
        g_free(text);
      }),
      tag, [](gpointer data, GClosure*) { delete static_cast<ViewTag*>(data); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler(content, "ironvale");
  if (first_paint_probe) {
    WebKitUserScript* probe = webkit_user_script_new(kFirstPaintProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
  }

  // The tray-status view shares the main view's web process: one page engine, not two.
  GObject* object = main_view_
      ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", main_view_,
                                           "user-content-manager", content, nullptr))
      : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                           "user-content-manager", content, nullptr));
  g_object_unref(content);
  auto* view = WEBKIT_WEB_VIEW(object);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // With the trace on, the page's console goes to standard output too.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.trace);

  // The page never navigates away from itself; links leave through open_url.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     const std::string own = std::string(shell::kPageScheme) + "://" + std::string(shell::kPageHost) + "/";
                     if (uri && std::string_view(uri).starts_with(own)) return FALSE;
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  // No browser menu (reload, back) over the launcher's own interface.
  g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                        WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  // A crashed page engine would leave an empty window: start the page again, a few times at
  // most, so an engine that cannot start does not spin.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
                     const auto restarts = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(v), "ironvale-restarts"));
                     std::fprintf(stderr, "[shell] page engine ended (%d)\n", int(reason));
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || restarts >= 3) return;
                     g_object_set_data(G_OBJECT(v), "ironvale-restarts", GINT_TO_POINTER(restarts + 1));
                     webkit_web_view_reload(v);
                   }),
                   nullptr);
  return view;
}

Status GtkShell::create_main_window() {
  auto icons = load_app_icons();
  if (!icons) return fail(icons.error());
  icons_ = *icons;

  main_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(main_, std::string(shell::kProductName).c_str());
  gtk_window_set_icon_list(main_, icons_);
  gtk_window_set_default_size(main_, shell::kMainWidth, shell::kMainHeight);
  GdkGeometry hints{};
  hints.min_width = shell::kMainMinWidth;
  hints.min_height = shell::kMainMinHeight;
  gtk_window_set_geometry_hints(main_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(main_, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(main_, FALSE);
  g_signal_connect(main_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     return static_cast<GtkShell*>(self)->app_.windows.on_close_requested(WindowLabel::main);
                   }),
                   this);
  // Without a window manager nothing else holds the minimum size.
  g_signal_connect(main_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer self) -> gboolean {
                     if (e->width < shell::kMainMinWidth || e->height < shell::kMainMinHeight)
                       static_cast<GtkShell*>(self)->keep_minimum_size();
                     return FALSE;
                   }),
                   this);

  main_view_ = make_view(WindowLabel::main, options_.trace);
  // The page's drag region starts a move from the press that began it.
  g_signal_connect(main_view_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                     auto& press = static_cast<GtkShell*>(self)->last_press_;
                     press.button = static_cast<int>(e->button);
                     press.x_root = static_cast<int>(e->x_root);
                     press.y_root = static_cast<int>(e->y_root);
                     press.time = e->time;
                     return FALSE;
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(main_), GTK_WIDGET(main_view_));
  webkit_web_view_load_uri(main_view_, std::string(shell::kMainPageUri).c_str());
  gtk_widget_show_all(GTK_WIDGET(main_));
  gtk_window_present(main_);
  return {};
}

void GtkShell::keep_minimum_size() {
  on_main_thread([this] {
    int w = 0, h = 0;
    gtk_window_get_size(main_, &w, &h);
    if (w < shell::kMainMinWidth || h < shell::kMainMinHeight)
      gtk_window_resize(main_, std::max(w, shell::kMainMinWidth), std::max(h, shell::kMainMinHeight));
  });
}

Status GtkShell::create_tray_status_window() {
  tray_status_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(tray_status_, std::string(shell::kProductName).c_str());
  gtk_window_set_icon_list(tray_status_, icons_);
  gtk_window_set_decorated(tray_status_, FALSE);
  gtk_window_set_resizable(tray_status_, FALSE);
  gtk_window_set_default_size(tray_status_, shell::kTrayStatusWidth, shell::kTrayStatusHeight);
  gtk_window_set_skip_taskbar_hint(tray_status_, TRUE);
  gtk_window_set_skip_pager_hint(tray_status_, TRUE);
  gtk_window_set_keep_above(tray_status_, TRUE);
  gtk_window_set_accept_focus(tray_status_, FALSE);
  gtk_window_set_focus_on_map(tray_status_, FALSE);
  gtk_window_set_type_hint(tray_status_, GDK_WINDOW_TYPE_HINT_UTILITY);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(tray_status_))))
    gtk_widget_set_visual(GTK_WIDGET(tray_status_), rgba);
  gtk_widget_set_app_paintable(GTK_WIDGET(tray_status_), TRUE);
  // Kept for the whole run: a close from outside only hides it.
  g_signal_connect(tray_status_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkShell*>(self)->app_.windows.hide_tray_status_window();
                     return TRUE;
                   }),
                   this);

  tray_view_ = make_view(WindowLabel::tray_status, false);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(tray_view_, &clear);
  gtk_widget_set_size_request(GTK_WIDGET(tray_view_), shell::kTrayStatusWidth, shell::kTrayStatusHeight);
  gtk_container_add(GTK_CONTAINER(tray_status_), GTK_WIDGET(tray_view_));
  gtk_widget_show(GTK_WIDGET(tray_view_));
  webkit_web_view_load_uri(tray_view_, std::string(shell::kTrayPageUri).c_str());
  return {};
}

Status GtkShell::create_tray_icon() {
  GdkPixbuf* largest = nullptr;
  for (GList* l = icons_; l; l = l->next) {
    auto* p = GDK_PIXBUF(l->data);
    if (!largest || gdk_pixbuf_get_width(p) > gdk_pixbuf_get_width(largest)) largest = p;
  }
  if (!largest) return fail(std::string(shell::kMissingIconText));
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(largest);
  tray_icon_ = G_OBJECT(icon);
  gtk_status_icon_set_name(icon, std::string(shell::kTrayIconId).c_str());
  gtk_status_icon_set_title(icon, std::string(shell::kProductName).c_str());
  gtk_status_icon_set_tooltip_text(icon, std::string(shell::kProductName).c_str());

  tray_menu_ = gtk_menu_new();
  g_object_ref_sink(tray_menu_);
  const std::pair<const char*, std::string_view> items[] = {{"restore", shell::kTrayRestoreText},
                                                            {"quit", shell::kTrayQuitText}};
  for (const auto& [id, text] : items) {
    GtkWidget* item = gtk_menu_item_new_with_label(std::string(text).c_str());
    gtk_widget_set_name(item, id);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                       static_cast<GtkShell*>(self)->app_.windows.on_tray_menu(gtk_widget_get_name(GTK_WIDGET(item)));
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray_menu_), item);
  }
  gtk_widget_show_all(tray_menu_);
  // Realised now: a menu whose window is first made at its first popup can miss its grab
  // there, and that first menu then ignores the player's click.
  gtk_widget_realize(gtk_widget_get_toplevel(tray_menu_));

  g_signal_connect(icon, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                     static_cast<GtkShell*>(self)->app_.windows.on_tray_click(shell::TrayButton::left);
                   }),
                   this);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                     // The progress card would stand over the menu: the menu has the player now.
                     static_cast<GtkShell*>(self)->app_.windows.hide_tray_status_window();
                     GdkEvent* trigger = gtk_get_current_event();
                     gtk_menu_popup_at_pointer(GTK_MENU(static_cast<GtkShell*>(self)->tray_menu_), trigger);
                     if (trigger) gdk_event_free(trigger);
                   }),
                   this);
  // The toolkit asks for the tooltip while the pointer rests on the icon: a cheap sign that
  // hovering has begun, so the pointer is followed from then on.
  g_signal_connect(icon, "query-tooltip", G_CALLBACK(+[](GtkStatusIcon*, gint, gint, gboolean, GtkTooltip*, gpointer self) -> gboolean {
                     static_cast<GtkShell*>(self)->watch_pointer();
                     return FALSE;
                   }),
                   this);
  gtk_status_icon_set_visible(icon, TRUE);
  if (app_.downloads.active()) watch_pointer();
  return {};
}

void GtkShell::watch_pointer() {
  if (pointer_watch_ || !tray_icon_) return;
  pointer_watch_ = g_timeout_add(50, [](gpointer self) -> gboolean {
    return static_cast<GtkShell*>(self)->poll_pointer() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }, this);
}

bool GtkShell::poll_pointer() {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  auto* icon = GTK_STATUS_ICON(tray_icon_);
  GdkRectangle area{};
  bool inside = false;
  if (gtk_status_icon_is_embedded(icon) && gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr))
    inside = x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
  const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(tray_status_ ? tray_status_ : main_));
  if (inside && (!pointer_inside_ || x != pointer_x_ || y != pointer_y_)) {
    app_.windows.on_tray_pointer_over(x * scale, y * scale);
  } else if (!inside && pointer_inside_) {
    app_.windows.on_tray_pointer_leave();
  }
  pointer_inside_ = inside;
  pointer_x_ = x;
  pointer_y_ = y;
  const bool card = tray_status_ && gtk_widget_get_visible(GTK_WIDGET(tray_status_));
  if (inside || card || app_.downloads.active()) return true;
  pointer_watch_ = 0;
  return false;
}

void GtkShell::on_page_message(WindowLabel from, const std::string& text) {
  const std::string view(shell::label_name(from));
  auto request = shell::parse_request(text);
  if (!request) {
    trace("[bridge] " + view + " request - (not a request)");
    // The trace names the id the reply really carries: null unless one could be read.
    const Json reply = Json::parse(request.error(), nullptr, false);
    const Json id = reply.is_object() && reply.contains("id") ? reply["id"] : Json();
    post_to(from, request.error(), to_json_text(id) + " -");
    return;
  }
  const std::string id_text = to_json_text(request->id);
  const std::string name = request->cmd;
  trace("[bridge] " + view + " request " + id_text + " " + name);
  if (name == "window:first_paint") {
    const auto since = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    const auto epoch = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    char line[128];
    std::snprintf(line, sizeof line, "[shell] first-paint %.1f ms after start, at %lld us", since,
                  static_cast<long long>(epoch));
    trace(line);
    post_to(from, shell::reply_message(request->id, Json(nullptr)), id_text + " " + name);
    return;
  }
  if (auto handled = app_.windows.handle_window_message(name)) {
    post_to(from, shell::reply_message(request->id, *handled), id_text + " " + name);
    return;
  }
  shell::dispatch(app_.bridge, std::move(*request), [this, from, trace_name = id_text + " " + name](std::string message) {
    post_to(from, std::move(message), trace_name);
  });
}

void GtkShell::post_to(WindowLabel to, std::string message, std::string trace_name) {
  on_main_thread([this, to, message = std::move(message), trace_name = std::move(trace_name)] {
    trace("[bridge] " + std::string(shell::label_name(to)) + " reply " + trace_name + " " + shell::reply_outcome(message));
    send_to(to, message, trace_name);
  });
}

void GtkShell::send_to(WindowLabel to, const std::string& message, const std::string& trace_name) {
  WebKitWebView* view = to == WindowLabel::main ? main_view_ : tray_view_;
  if (!view) return;
  const std::string script = "(function(){var r=window.__ironvale;if(!r)return false;r.receive(JSON.parse(" +
                             js_string_literal(message) + "));return true;})()";
  if (!options_.trace) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return;
  }
  // With the trace on, say whether the page was there to take it.
  struct Delivery {
    const GtkShell* shell;
    std::string view, name;
  };
  auto* d = new Delivery{this, std::string(shell::label_name(to)), trace_name};
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Delivery> d(static_cast<Delivery*>(data));
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        const bool taken = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        d->shell->trace("[bridge] " + d->view + (taken ? " received " : " not-received ") + d->name);
      },
      d);
}

void GtkShell::start_test_input() {
  if (!options_.test_input) return;
  // Each line of standard input is posted from inside the main page, so it travels the very
  // channel the page's own requests take.
  std::thread([this] {
    std::string line;
    while (std::getline(std::cin, line)) {
      on_main_thread([this, line] {
        if (line.starts_with("#eval ")) {
          evaluate_for_test(line.substr(6));
          return;
        }
        const std::string script =
            "window.webkit.messageHandlers.ironvale.postMessage(" + js_string_literal(line) + ")";
        webkit_web_view_evaluate_javascript(main_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
      });
    }
  }).detach();
}

void GtkShell::evaluate_for_test(const std::string& request) {
  // "#eval TAG EXPRESSION": the window checks read where an element stands and what the page
  // shows (tests/window/window.sh, case flow), so that their clicks, real X input there, find
  // their buttons whatever the layout. The page has no hook of its own for this and none is
  // wanted in the product; this one exists only with IRONVALE_TEST_BRIDGE_INPUT, and it can
  // do no more than the messages that same input already posts from inside the page.
  // The answer is one line on standard error: "[test] eval TAG <JSON value>" or
  // "[test] eval TAG error <message>".
  const auto space = request.find(' ');
  const std::string tag = request.substr(0, space);
  const std::string script = space == std::string::npos ? std::string("null") : request.substr(space + 1);
  auto* boxed = new std::string(tag);
  webkit_web_view_evaluate_javascript(
      main_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> tag(static_cast<std::string*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::string out = "[test] eval " + *tag + " ";
        if (value) {
          char* json = jsc_value_to_json(value, 0);
          out += json ? json : "null";
          g_free(json);
          g_object_unref(value);
        } else {
          out += "error " + std::string(error ? error->message : "?");
        }
        if (error) g_error_free(error);
        for (char& c : out)
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
        out += '\n';
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
      },
      boxed);
}

GtkWindow* GtkShell::window(WindowLabel label) const {
  return label == WindowLabel::main ? main_ : tray_status_;
}

bool GtkShell::exists(WindowLabel label) { return window(label) != nullptr; }

Status GtkShell::show(WindowLabel label) {
  GtkWindow* w = window(label);
  if (!w) return fail(std::string(shell::kNoMainWindowText));
  gtk_widget_show(GTK_WIDGET(w));
  return {};
}

Status GtkShell::hide(WindowLabel label) {
  GtkWindow* w = window(label);
  if (!w) return fail(std::string(shell::kNoMainWindowText));
  gtk_widget_hide(GTK_WIDGET(w));
  return {};
}

Status GtkShell::set_in_taskbar(WindowLabel label, bool listed) {
  GtkWindow* w = window(label);
  if (!w) return fail(std::string(shell::kNoMainWindowText));
  gtk_window_set_skip_taskbar_hint(w, !listed);
  gtk_window_set_skip_pager_hint(w, !listed);
  return {};
}

Status GtkShell::unminimize(WindowLabel label) {
  GtkWindow* w = window(label);
  if (!w) return fail(std::string(shell::kNoMainWindowText));
  gtk_window_deiconify(w);
  return {};
}

Status GtkShell::focus(WindowLabel label) {
  GtkWindow* w = window(label);
  if (!w) return fail(std::string(shell::kNoMainWindowText));
  // The time of the player's own action (the tray click, or the last input when another
  // start asks), so focus-stealing prevention does not hold the window back. Not a fresh
  // server round trip: waiting for it reorders the click's own events and a later tray menu
  // then misses its first click.
  guint32 time = gtk_get_current_event_time();
  GdkDisplay* display = gdk_display_get_default();
  if (time == GDK_CURRENT_TIME && GDK_IS_X11_DISPLAY(display)) time = gdk_x11_display_get_user_time(display);
  gtk_window_present_with_time(w, time);
  return {};
}

Status GtkShell::center(WindowLabel label) {
  GtkWindow* w = window(label);
  GdkWindow* gdk = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
  if (!gdk) return fail(std::string(shell::kNoMainWindowText));
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk);
  if (!monitor) return fail("No se encontro el monitor de la ventana.");
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return {};
}

Status GtkShell::move_physical(WindowLabel label, shell::Point at) {
  GtkWindow* w = window(label);
  if (!w) return fail(std::string(shell::kNoMainWindowText));
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
  gtk_window_move(w, at.x / scale, at.y / scale);
  return {};
}

std::optional<double> GtkShell::scale_factor(WindowLabel label) {
  GtkWindow* w = window(label);
  if (!w) return std::nullopt;
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w)));
}

std::optional<shell::MonitorArea> GtkShell::monitor(WindowLabel label) {
  GtkWindow* w = window(label);
  if (!w) return std::nullopt;
  GdkDisplay* display = gdk_display_get_default();
  // The card is placed at the pointer, so its monitor is the pointer's; the main window's is
  // where it stands.
  GdkMonitor* monitor = nullptr;
  if (label == WindowLabel::tray_status) {
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  } else if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) {
    monitor = gdk_display_get_monitor_at_window(display, gdk);
  }
  if (!monitor) return std::nullopt;
  GdkRectangle r{};
  gdk_monitor_get_geometry(monitor, &r);
  const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return shell::MonitorArea{r.x * s, r.y * s, r.width * s, r.height * s};
}

Status GtkShell::start_drag() {
  if (!main_) return fail(std::string(shell::kNoMainWindowText));
  if (last_press_.button == 0) return fail("No hay ninguna pulsacion del raton desde la que mover la ventana.");
  gtk_window_begin_move_drag(main_, last_press_.button, last_press_.x_root, last_press_.y_root, last_press_.time);
  return {};
}

Status GtkShell::toggle_maximize() {
  if (!main_) return fail(std::string(shell::kNoMainWindowText));
  if (gtk_window_is_maximized(main_)) gtk_window_unmaximize(main_);
  else gtk_window_maximize(main_);
  return {};
}

bool GtkShell::request_exit(int code) {
  if (gtk_main_level() == 0) return false;
  exit_code_ = code;
  gtk_main_quit();
  return true;
}

void GtkShell::exit_now(int code) {
  if (tray_icon_) gtk_status_icon_set_visible(GTK_STATUS_ICON(tray_icon_), FALSE);
  gdk_display_flush(gdk_display_get_default());
  // Only the output streams: flushing all of them would wait for the lock of an input
  // stream that a reader thread holds while it waits for input.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void GtkShell::run_after(std::chrono::milliseconds delay, std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace ironvale::shell_linux
