/*
 * Runs the GTK main loop and the windows on it. Shell::build sets up GTK, the ephemeral web
 * context and the app scheme; run opens the configured windows, calls the setup hook and enters
 * the loop. Each Window is owned by Impl::windows under its label, and its signals carry a raw
 * pointer to it, so on_destroy disconnects them before erasing the entry. Other threads reach the
 * main thread through idle sources: run_on_main and post return at once, while call_on_main blocks
 * on a packaged task. A close goes request_close, begin_unload, then destroy_window, and the last
 * window destroyed ends the loop; quit sends every window down that path.
 */
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>

#include "shell/impl.h"

namespace shell {

namespace scripts {
extern const std::string_view k_page_api;
extern const std::string_view k_bridge;
extern const std::string_view k_drag_region;
extern const std::string_view k_link_click;
extern const std::string_view k_dialogs;
#if PARLUNE_AUTOMATION
extern const std::string_view k_automation;
#endif
}  // namespace scripts

namespace {

// Set by build. Until then it holds a default id, which equals no thread's id, so on_main_thread
// is false everywhere.
std::thread::id g_main_thread;

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

// Posted work fails alone and says so; the loop goes on.
gboolean run_posted(gpointer data) {
  // The idle source owns fn. Returning G_SOURCE_REMOVE removes the source after this one run, and
  // drop_posted then deletes fn.
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "posted work failed: %s\n", e.what());
  } catch (...) {
    std::fputs("posted work failed\n", stderr);
  }
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void post_to_loop(std::function<void()> fn) {
  // Attached to the default main context, so fn runs once on whichever thread iterates it, here
  // the gtk_main thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), drop_posted);
}

// Blocks the calling thread until fn has run on the main thread.
template <class R>
R call_on_main(std::function<R()> fn) {
  // On the main thread fn runs at once. Posting it would deadlock, since result.get() would block
  // the loop that must run it.
  if (on_main_thread()) return fn();
  // The task is shared so the posted lambda keeps it alive until it runs. An exception from fn is
  // stored in the future and rethrown to the caller by result.get(), so run_posted never sees it.
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto result = task->get_future();
  post_to_loop([task] { (*task)(); });
  return result.get();
}

// Builds a JavaScript double-quoted literal. Quotes and backslashes get a backslash, and control
// characters below 0x20 are dropped: the label a"b followed by a tab becomes "a\"b".
std::string label_literal(const std::string& label) {
  std::string out = "\"";
  for (char c : label) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

void add_script(WebKitUserContentManager* content, std::string_view source, const char* world,
                WebKitUserScriptInjectionTime when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START) {
  // Scripts run only in top frames whose address starts with the app root. The pattern is built
  // once, on the first call.
  static const std::string pattern = std::string(k_app_root) + "*";
  const char* const allow[] = {pattern.c_str(), nullptr};
  // Copied because a string_view need not end in a NUL, which the C API needs.
  std::string text(source);
  // A null world injects into the page's own world. A named world keeps the script's globals apart
  // from the page's.
  g_autoptr(WebKitUserScript) script =
      world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, world, allow,
                                               nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

// Returning TRUE stops GTK from destroying the window itself. request_close decides instead, and
// the hook may keep the window.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->impl->request_close(*w);
  return TRUE;  // request_close destroys the window itself when nothing kept it
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Copied first: erasing the map entry destroys *w, and both values are needed after that.
  Shell::Impl* impl = w->impl;
  std::string label = w->label;
  // No handler connected with w as its data may fire once w is freed.
  g_signal_handlers_disconnect_by_data(w->view, w);
  g_signal_handlers_disconnect_by_data(w->content, w);
  if (impl->window_event) {
    WindowEvent ev{WindowEvent::Kind::destroyed};
    impl->window_event(label, ev);
  }
  // Moved out before the erase frees w. Its callbacks, such as close_window's promises, run once
  // the window is out of the map.
  auto gone = std::move(w->on_gone);
  auto it = impl->windows.find(label);
  // Erases only if the entry is still this Window, not a newer one under the same label.
  if (it != impl->windows.end() && it->second.get() == w) impl->windows.erase(it);
  for (auto& fn : gone) fn();
  // The last window ends the loop. The exit code is 0 unless quit has set one.
  if (impl->windows.empty() && impl->loop_running) {
    if (!impl->quitting) impl->exit_code = 0;
    impl->end_loop();
  }
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Each flag is rebuilt from the new state bits on every event. Returning FALSE lets other
  // handlers see the event too.
  w->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  w->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  w->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->impl->window_event) {
    // One handler serves both focus-in and focus-out; event->in tells them apart.
    WindowEvent ev{event->in ? WindowEvent::Kind::focused : WindowEvent::Kind::unfocused};
    w->impl->window_event(w->label, ev);
  }
  return FALSE;
}

// The top frame stays on the app scheme (frames are the policy's business). A navigation
// is refused before anything loads unless it could be a frame's; the response then tells
// the top frame's document from a frame's.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Pages never open new windows this way.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const char* uri = nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Returning FALSE leaves the decision to WebKit's default handling.
    if (uri && may_start_navigation(uri, static_cast<Window*>(data)->impl->ctx.csp)) return FALSE;
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Frame responses pass; their addresses were judged at the navigation action.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    // A top-frame document on the app root passes; any other top-frame document is refused below.
    if (uri && g_str_has_prefix(uri, k_app_root)) return FALSE;
  } else {
    // Other decision kinds are left to WebKit.
    return FALSE;
  }
  // Reached only for a refused navigation or a top-frame response off the app root.
  webkit_policy_decision_ignore(decision);
#if PARLUNE_AUTOMATION
  // The page keeps each top-frame load it was kept from.
  if (static_cast<Window*>(data)->impl->options.automation && uri)
    tell_page(view, "window.__automationRefused?.push(value);", uri);
#else
  (void)view;
#endif
  return TRUE;
}

// A top-frame load elsewhere that failed before its response keeps our page in place of
// the web view's error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer) {
  // TRUE suppresses the web view's error page for addresses off the app root; failures of app
  // pages still show it.
  return uri && !g_str_has_prefix(uri, k_app_root);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document starts with no listeners: the old page's are gone with it.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(data)->listeners.clear();
}

// Returning null refuses every web view a page asks to create.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

#if PARLUNE_AUTOMATION
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  // The session drives the main window; every later window joins it by itself.
  Window* main = impl->find("main");
  // Without a window labelled main, the first window the map yields is used instead.
  if (!main && !impl->windows.empty()) main = impl->windows.begin()->second.get();
  return main ? main->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  // The session reports the product name from the configuration.
  webkit_application_info_set_name(info, impl->ctx.identity.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
}
#endif

}  // namespace

#if PARLUNE_AUTOMATION
// Calls body as a function whose single parameter, value, holds the string. The result and any
// error are ignored.
void tell_page(WebKitWebView* view, const char* body, const char* value) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "value", "s", value);
  webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
}
#endif

// Off the main thread it posts fn and returns without waiting for it.
void run_on_main(std::function<void()> fn) {
  if (on_main_thread())
    fn();
  else
    post_to_loop(std::move(fn));
}

bool is_app_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && g_str_has_prefix(uri, k_app_root);
}

std::expected<std::unique_ptr<Shell>, std::pair<BuildError, std::string>> Shell::build(const config::Context& context,
                                                                                       Options options) {
  // A display that cannot be opened gives gtk_backend with an empty message.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::pair{BuildError::gtk_backend, std::string()});
  // Recorded before any window or hook exists, since every later on_main_thread check rests on it.
  g_main_thread = std::this_thread::get_id();
  auto impl = std::make_unique<Impl>(context, options);

  // Ephemeral: the web engine keeps nothing on disk.
  impl->web_context = webkit_web_context_new_ephemeral();
  impl->register_app_scheme();
#if PARLUNE_AUTOMATION
  if (options.automation) {
    webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
    g_signal_connect(impl->web_context, "automation-started", G_CALLBACK(on_automation_started), impl.get());
  }
#else
  // Asking for automation in a build without it fails instead of being ignored.
  if (options.automation)
    return std::unexpected(std::pair{BuildError::other, std::string("no automation in this build")});
#endif

  if (const auto& icon = context.default_icon) {
    // g_bytes_new_static does not copy, so the pixbuf reads the context's icon data directly. The
    // rowstride width*4 means unpadded 8-bit RGBA rows: a 32 px wide icon has 128-byte rows.
    g_autoptr(GBytes) bytes = g_bytes_new_static(icon->rgba.data(), icon->rgba.size());
    impl->icon =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height, icon->width * 4);
    gtk_window_set_default_icon(impl->icon);
  }
  auto shell = std::unique_ptr<Shell>(new Shell(std::move(impl)));
  // Impl gets its back pointer only once the unique_ptr owns the Shell.
  shell->m_impl->shell = shell.get();
  return shell;
}

Shell::Shell(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Shell::~Shell() {
  auto& impl = *m_impl;
  // Always takes the first entry anew, because each destroy erases its own entry through
  // on_destroy and a held iterator would dangle.
  while (!impl.windows.empty()) {
    GtkWindow* w = impl.windows.begin()->second->window;
    gtk_widget_destroy(GTK_WIDGET(w));  // on_destroy removes it from the map
  }
  if (impl.icon) g_object_unref(impl.icon);
  if (impl.web_context) g_object_unref(impl.web_context);
}

void Shell::on_setup(SetupHook hook) { m_impl->setup = std::move(hook); }
void Shell::on_window_event(WindowEventHook hook) { m_impl->window_event = std::move(hook); }
void Shell::on_command(CommandHandler handler) { m_impl->command = std::move(handler); }
void Shell::add_facility(std::string name, FacilityHandler handler) {
  m_impl->facilities[std::move(name)] = std::move(handler);
}
void Shell::on_tray_menu_event(TrayMenuHook hook) { m_impl->tray_menu = std::move(hook); }
void Shell::on_tray_icon_event(TrayIconHook hook) { m_impl->tray_icon = std::move(hook); }
void Shell::on_tray_host_lost(TrayHostLostHook hook) { m_impl->tray_host_lost = std::move(hook); }
void Shell::add_exit_handler(std::function<void()> handler) { m_impl->exit_handlers.push_back(std::move(handler)); }
void Shell::add_ending_handler(std::function<void()> handler) { m_impl->ending_handlers.push_back(std::move(handler)); }
const config::Context& Shell::context() const { return m_impl->ctx; }

std::expected<int, std::string> Shell::run() {
  auto& impl = *m_impl;
  for (const auto& cfg : impl.ctx.windows) {
    // Windows marked not to be created are skipped here.
    if (!cfg.create) continue;
    core::WindowSpec spec{cfg.label,     cfg.url,        cfg.title,       cfg.width,  cfg.height,
                          cfg.min_width, cfg.min_height, cfg.decorations, cfg.center, cfg.visible};
    auto w = impl.open_window(spec);
    // The first window that fails ends run with its error; windows opened before it stay open.
    if (!w) return std::unexpected(w.error());
    if (cfg.background) {
      // Channels of 0 to 255 map to 0 to 1: 128 becomes about 0.502.
      GdkRGBA rgba{cfg.background->r / 255.0, cfg.background->g / 255.0, cfg.background->b / 255.0,
                   cfg.background->a / 255.0};
      webkit_web_view_set_background_color((*w)->view, &rgba);
    }
    if (cfg.fullscreen) gtk_window_fullscreen((*w)->window);
    if (cfg.maximized) gtk_window_maximize((*w)->window);
  }
  // The setup hook runs once the configured windows exist, before the loop; its error ends run.
  if (impl.setup) {
    auto done = impl.setup();
    if (!done) return std::unexpected("error encountered during setup hook: " + done.error());
  }
  // loop_running tells on_destroy and quit whether ending means quitting gtk_main.
  impl.loop_running = true;
  impl.quitting = false;
  gtk_main();
  impl.loop_running = false;
  // Exit handlers run only after gtk_main has returned.
  for (auto& handler : impl.exit_handlers) handler();
  return impl.exit_code;
}

void Shell::Impl::begin_ending() {
  // Moved out so each handler runs once, though both quit and end_loop call this. A handler added
  // while these run is kept for a later call.
  auto handlers = std::move(ending_handlers);
  ending_handlers.clear();
  for (auto& handler : handlers) handler();
}

void Shell::Impl::end_loop() {
  begin_ending();
  // Quits only inside gtk_main. Called before the loop, as from a quit before run, there is
  // nothing to quit.
  if (gtk_main_level() > 0) gtk_main_quit();
}

Window* Shell::Impl::find(std::string_view label) {
  auto it = windows.find(std::string(label));
  return it == windows.end() ? nullptr : it->second.get();
}

std::expected<Window*, std::string> Shell::Impl::open_window(const core::WindowSpec& spec) {
  // Labels are unique; a duplicate is refused before anything is built.
  if (windows.count(spec.label)) return std::unexpected("a window with label `" + spec.label + "` already exists");
  constexpr std::string_view k_label_slot = "__SHELL_LABEL__";
  std::string page_api(scripts::k_page_api);
  // The page script carries a placeholder that becomes the label as a JS string, so each page
  // knows its window. A script without it is an error.
  auto slot = page_api.find(k_label_slot);
  if (slot == std::string::npos) return std::unexpected(std::string("the page script has no place for the label"));
  page_api.replace(slot, k_label_slot.size(), label_literal(spec.label));
  // Numbers windows across the whole run, so a deferred close aimed at a destroyed window can tell
  // it from a new one under the same label.
  static std::uint64_t serials = 0;
  auto w = std::make_unique<Window>();
  w->serial = ++serials;
  w->impl = this;
  w->label = spec.label;
  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window, spec.title.c_str());
  gtk_window_set_default_size(w->window, spec.width, spec.height);
  // Minimum size hints are set only when either bound is positive.
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_width;
    geometry.min_height = spec.min_height;
    gtk_window_set_geometry_hints(w->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(w->window, spec.decorations);
  if (spec.centered) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  if (icon) gtk_window_set_icon(w->window, icon);

  w->content = webkit_user_content_manager_new();
  add_script(w->content, page_api, nullptr);
  // Only the bridge runs in its own world, k_bridge_world; the other scripts share the page's.
  add_script(w->content, scripts::k_bridge, k_bridge_world);
  add_script(w->content, scripts::k_drag_region, nullptr);
  add_script(w->content, scripts::k_link_click, nullptr);
  add_script(w->content, scripts::k_dialogs, nullptr);
#if PARLUNE_AUTOMATION
  if (options.automation) add_script(w->content, scripts::k_automation, nullptr);
#endif
  attach_channel(*w);

  w->view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", w->content,
                                   "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  // Stays valid while the map owns the Window, until on_destroy erases it.
  Window* raw = w.get();
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), raw);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), raw);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), raw);
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus), raw);
  g_signal_connect(w->window, "focus-out-event", G_CALLBACK(on_focus), raw);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  std::string url = spec.url;
  while (!url.empty() && url.front() == '/') url.erase(0, 1);
  webkit_web_view_load_uri(w->view, (std::string(k_app_origin) + "/" + url).c_str());
  gtk_widget_show(GTK_WIDGET(w->view));
  // The map takes ownership here, before attach_window_state and showing.
  windows[spec.label] = std::move(w);
  attach_window_state(*raw);
  if (spec.visible) gtk_widget_show(GTK_WIDGET(raw->window));
  return raw;
}

namespace {

// A page that never finishes unloading (hung, or a dialog) must not keep its window.
constexpr guint k_unload_grace_ms = 1500;
// How long close_window waits for the window to go: past the grace, unless the loop is stuck.
constexpr auto k_close_wait = std::chrono::seconds(5);

// Names the target of a deferred destroy. alive expires with the Impl, and the label and serial
// must still match a live window.
struct PendingClose {
  std::weak_ptr<const bool> alive;
  Shell::Impl* impl;
  std::string label;
  std::uint64_t serial;
};

void destroy_pending(const PendingClose& p) {
  if (p.alive.expired()) return;
  Window* w = p.impl->find(p.label);
  // A window closed and replaced under the same label has another serial and is left alone.
  if (w && w->serial == p.serial) p.impl->destroy_window(p.label);
}

void on_unload_flushed(GObject* view, GAsyncResult* result, gpointer data) {
  // Owns data from here. The script's result, or its error, is only collected and dropped.
  std::unique_ptr<PendingClose> pending(static_cast<PendingClose*>(data));
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  destroy_pending(*pending);
}

// WebKit reports a page closed once it has not answered within 50 ms, whatever its unload
// handlers have done by then (a loaded machine is often slower). The page runs scripts in
// the order asked, after the close, and its messages reach us in the order sent: when this
// empty script has answered, everything the unload handlers sent is here.
void on_view_close(WebKitWebView* view, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Disconnects itself so a repeated close signal does not start a second flush.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_view_close), data);
  webkit_web_view_evaluate_javascript(view, "0", -1, nullptr, nullptr, nullptr, on_unload_flushed,
                                      new PendingClose{w->impl->alive, w->impl, w->label, w->serial});
}

}  // namespace

void Shell::Impl::request_close(Window& w) {
  // A window already unloading or being destroyed ignores further requests, so repeated clicks add
  // no handlers or timers.
  if (w.closing || w.unloading) return;
  if (window_event) {
    WindowEvent ev{WindowEvent::Kind::close_requested};
    // Copied because the hook receives a reference and may close or replace the window.
    std::string label = w.label;
    window_event(label, ev);
    // A hook that sets prevented keeps the window as it is.
    if (ev.prevented) return;
  }
  begin_unload(w);
}

void Shell::Impl::begin_unload(Window& w) {
  if (w.closing || w.unloading) return;
  // The page's unload handlers run first (a browser game's play time is reported there);
  // the view's "close" signal then takes the window away.
  keep_closing_state(w);
  // Set before try_close so any request arriving meanwhile returns at once.
  w.unloading = true;
  g_signal_connect(w.view, "close", G_CALLBACK(on_view_close), &w);
  // Grace timer: destroys the window after 1500 ms if no close signal came or its flush never
  // answered. Whichever of the two paths comes second finds the window closing or gone and does
  // nothing.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, k_unload_grace_ms,
      [](gpointer data) -> gboolean {
        destroy_pending(*static_cast<PendingClose*>(data));
        return G_SOURCE_REMOVE;
      },
      new PendingClose{alive, this, w.label, w.serial}, [](gpointer data) { delete static_cast<PendingClose*>(data); });
  // WebKit runs the page's unload handlers, then emits close on the view.
  webkit_web_view_try_close(w.view);
}

void Shell::Impl::quit(int code) {
  exit_code = code;
  // Ending handlers run before any page unloads.
  begin_ending();
  // With no loop or no window there is nothing to unload, so the loop ends at once.
  if (!loop_running || windows.empty()) return end_loop();
  // A second quit only changes the exit code set above.
  if (quitting) return;
  quitting = true;
  // Ending the loop with pages still open would skip their unload handlers: each window
  // goes the way a closed one goes (hidden ones too), and the last one ends the loop.
  std::vector<std::string> labels;
  // Labels are copied, and each is looked up again before begin_unload, so the loop never walks
  // the map while windows start closing.
  for (const auto& [label, w] : windows) labels.push_back(label);
  for (const auto& label : labels)
    if (Window* w = find(label)) begin_unload(*w);
  // Each window goes within the unload grace; this is for a loop that was stuck meanwhile.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::chrono::milliseconds(k_close_wait).count()),
      [](gpointer data) -> gboolean {
        auto* alive = static_cast<std::weak_ptr<const bool>*>(data);
        if (!alive->expired() && gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<const bool>(alive),
      [](gpointer data) { delete static_cast<std::weak_ptr<const bool>*>(data); });
}

void Shell::Impl::destroy_window(const std::string& label) {
  Window* w = find(label);
  // The closing flag makes a second destroy of the same window return, whether from the grace
  // timer or the flush.
  if (!w || w->closing) return;
  w->closing = true;
  gtk_widget_destroy(GTK_WIDGET(w->window));
}

void Shell::emit(std::string_view event, std::string payload_json) {
  // The event and payload are copied into the closure, since it may run later on the main thread.
  run_on_main([impl = m_impl.get(), event = std::string(event), payload = std::move(payload_json)] {
    impl->deliver_event(event, payload);
  });
}

std::expected<void, std::string> Shell::create_window(const core::WindowSpec& spec) {
  // Blocks the caller until the window is open, or has failed, on the main thread.
  return call_on_main<std::expected<void, std::string>>([this, spec]() -> std::expected<void, std::string> {
    auto w = m_impl->open_window(spec);
    if (!w) return std::unexpected(w.error());
    return {};
  });
}

void Shell::close_window(const std::string& label) {
  // Shared so the promise lives in both the on_gone callback and this lambda.
  auto gone = std::make_shared<std::promise<void>>();
  auto done = gone->get_future();
  bool closing = call_on_main<bool>([impl = m_impl.get(), label, gone] {
    Window* w = impl->find(label);
    if (!w) return false;
    // Registered before request_close so the promise is set whenever the window goes, even later
    // if the hook keeps it now.
    w->on_gone.push_back([gone] { gone->set_value(); });
    impl->request_close(*w);
    // Looked up again, because request_close may have let the window go.
    w = impl->find(label);
    return w && (w->unloading || w->closing);  // else kept by the hook, or already gone
  });
  // The main thread cannot wait for its own loop to close the window.
  if (closing && !on_main_thread()) done.wait_for(k_close_wait);
}

void Shell::request_exit(int code) {
  run_on_main([impl = m_impl.get(), code] { impl->quit(code); });
}

void Shell::post(std::function<void()> fn) { post_to_loop(std::move(fn)); }

std::expected<void, std::string> Shell::open_uri(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  // GIO chooses the desktop's default handler for the address's scheme.
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  return std::unexpected(error ? std::string(error->message) : "cannot open " + uri);
}

std::expected<void, std::string> Shell::open_path(const std::filesystem::path& path) {
  // The desktop's opener gets the path as given: a folder that is not there yet is its to
  // report, and a relative one is read where the opener runs, as by us.
  const gchar* argv[] = {"xdg-open", path.c_str(), nullptr};
  g_autoptr(GError) error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD, GLib reaps the child itself.
  if (g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    &error))
    return {};
  return std::unexpected(error ? std::string(error->message) : "cannot open " + path.string());
}

bool Shell::has_window(const std::string& label) const { return m_impl->find(label) != nullptr; }

bool Shell::show_window(const std::string& label) {
  Window* w = m_impl->find(label);
  if (w) gtk_widget_show(GTK_WIDGET(w->window));
  // The pointer converts to bool: true exactly when the window exists.
  return w;
}

bool Shell::hide_window(const std::string& label) {
  Window* w = m_impl->find(label);
  if (w) gtk_widget_hide(GTK_WIDGET(w->window));
  return w;
}

bool Shell::window_visible(const std::string& label) const {
  Window* w = m_impl->find(label);
  // A missing window counts as not visible.
  return w && gtk_widget_get_visible(GTK_WIDGET(w->window));
}

bool Shell::unminimize_window(const std::string& label) {
  Window* w = m_impl->find(label);
  if (w) gtk_window_deiconify(w->window);
  return w;
}

bool Shell::focus_window(const std::string& label) {
  Window* w = m_impl->find(label);
  // Raises the window and asks the window manager to give it focus.
  if (w) gtk_window_present(w->window);
  return w;
}

}  // namespace shell
