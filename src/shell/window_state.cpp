/*
 * Persists each window's size, place and flags across runs. read_window_records and
 * write_window_records turn a JSON file into a map of records keyed by window label and back,
 * dropping any record with a missing or out-of-range field. keep_window_state loads that file once
 * into a shared WindowStates cache and adds an exit handler that snapshots the open windows, drops
 * excluded labels and writes the file. attach_window_state restores a new window's record and
 * connects GTK signals that take an idle snapshot. keep_closing_state records a window on its way
 * out, so it still has an entry at exit.
 */
#include "shell/window_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/json.h"
#include "core/unique_fd.h"
#include "shell/impl.h"

namespace shell {

namespace {

// Fails and leaves out untouched when the key is absent, not an integer or outside T's range.
// Unsigned and signed JSON numbers are checked separately, so neither cast can wrap. For T =
// int32_t, an unsigned 3000000000 exceeds 2147483647 and is refused; for T = uint32_t, -1 is below
// 0 and is refused.
template <class T>
bool read_int(const core::Json& obj, const char* key, T& out) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return false;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(v);
    return true;
  }
  auto v = it->get<std::int64_t>();
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
    return false;
  out = static_cast<T>(v);
  return true;
}

bool read_bool(const core::Json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

std::optional<WindowRecord> record_from_json(const core::Json& j) {
  if (!j.is_object()) return std::nullopt;
  WindowRecord r;
  // All ten fields must be present and valid. The && chain stops at the first failure, so a single
  // bad field rejects the whole record.
  bool ok = read_int(j, "width", r.width) && read_int(j, "height", r.height) && read_int(j, "x", r.x) &&
            read_int(j, "y", r.y) && read_int(j, "prev_x", r.prev_x) && read_int(j, "prev_y", r.prev_y) &&
            read_bool(j, "maximized", r.maximized) && read_bool(j, "visible", r.visible) &&
            read_bool(j, "decorated", r.decorated) && read_bool(j, "fullscreen", r.fullscreen);
  if (!ok) return std::nullopt;
  return r;
}

core::OrderedJson record_to_json(const WindowRecord& r) {
  core::OrderedJson j = core::OrderedJson::object();
  j["width"] = r.width;
  j["height"] = r.height;
  j["x"] = r.x;
  j["y"] = r.y;
  j["prev_x"] = r.prev_x;
  j["prev_y"] = r.prev_y;
  j["maximized"] = r.maximized;
  j["visible"] = r.visible;
  j["decorated"] = r.decorated;
  j["fullscreen"] = r.fullscreen;
  return j;
}

}  // namespace

std::filesystem::path config_dir(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and the home folder is used instead.
  if (xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / identifier;
  const char* home = g_get_home_dir();
  if (!home || !*home) return {};
  return std::filesystem::path(home) / ".config" / identifier;
}

WindowRecords read_window_records(const std::filesystem::path& file) {
  WindowRecords out;
  std::ifstream in(file, std::ios::binary);
  if (!in) return out;
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = core::parse_strict(text.str());
  // A file that does not parse, or whose top level is not an object, gives an empty set, as a
  // missing file does.
  if (!parsed || !parsed->is_object()) return out;
  for (const auto& [label, value] : parsed->items())
    if (auto r = record_from_json(value)) out[label] = *r;
  return out;
}

bool write_window_records(const std::filesystem::path& file, const WindowRecords& records) {
  core::OrderedJson j = core::OrderedJson::object();
  for (const auto& [label, r] : records) j[label] = record_to_json(r);
  std::string text = core::to_compact(j);
  std::error_code ec;
  // A failure to create the folder is not checked here; the open below fails instead and the
  // function returns false.
  std::filesystem::create_directories(file.parent_path(), ec);
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  core::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return false;
  // Each of write, fsync and close is called before ok is combined, so all three run even after a
  // failed write. The rename swaps the new file in whole, so the old contents are replaced only
  // after a complete write. On any failure the temporary file is removed.
  bool ok = ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::fsync(fd.get()) == 0 && ok;
  ok = fd.close() == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) std::filesystem::remove(tmp, ec);
  return ok;
}

// The live side: one cache for the run, kept current from the windows' own signals, so
// that a window already gone at exit still has its last state.
struct WindowStates {
  // Not owned. The exit handler and the Tracked entries reach the windows through it.
  Shell::Impl* impl = nullptr;
  WindowStateOptions options;
  std::filesystem::path file;
  WindowRecords records;

  bool excluded(const std::string& label) const {
    return std::find(options.excluded.begin(), options.excluded.end(), label) != options.excluded.end();
  }
};

namespace {

struct Tracked {
  WindowStates* states;
  std::string label;
};

// A window being torn down reports hides and moves that are not the user's.
Window* live(Tracked* t) {
  // The window is looked up by label on each call rather than held by pointer, so a callback that
  // runs after its window is gone finds nothing.
  Window* w = t->states->impl->find(t->label);
  return w && !w->closing ? w : nullptr;
}

void snapshot(WindowStates& states, Window& w) {
  // operator[] makes a default record the first time a label is seen.
  WindowRecord& r = states.records[w.label];
  GtkWindow* win = w.window;
  r.maximized = w.maximized;
  r.fullscreen = w.fullscreen;
  r.visible = gtk_widget_get_visible(GTK_WIDGET(win));
  r.decorated = gtk_window_get_decorated(win);
  // Size and place are those of the normal window, not of its maximized or full form.
  if (w.maximized || w.fullscreen || w.minimized) return;
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(win, &width, &height);
  gtk_window_get_position(win, &x, &y);
  if (width > 0 && height > 0) {
    r.width = static_cast<std::uint32_t>(width);
    r.height = static_cast<std::uint32_t>(height);
  }
  // prev_x and prev_y change only when the place really moved. A window at (100,50) moved to
  // (300,50) gets prev (100,50) and x, y (300,50).
  if (x != r.x || y != r.y) {
    r.prev_x = r.x;
    r.prev_y = r.y;
    r.x = x;
    r.y = y;
  }
}

gboolean snapshot_later(gpointer data) {
  auto* t = static_cast<Tracked*>(data);
  if (Window* w = live(t)) snapshot(*t->states, *w);
  delete t;
  return G_SOURCE_REMOVE;
}

// GTK takes in a new size or place only after the signal (its own handler may also end
// the emission), so the window is read once the loop is idle again.
gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  // The connection's Tracked is freed only by drop_tracked, so the idle callback gets its own copy
  // and deletes it. Returning FALSE lets GTK's own handling go on.
  g_idle_add(snapshot_later, new Tracked(*static_cast<Tracked*>(data)));
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer data) { return on_configure(nullptr, nullptr, data); }

void on_visibility(GtkWidget*, gpointer data) { on_configure(nullptr, nullptr, data); }

void drop_tracked(gpointer data, GClosure*) { delete static_cast<Tracked*>(data); }

bool on_some_monitor(const WindowRecord& r) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle m;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &m);
    // The window's rectangle counts as visible if it overlaps any monitor, even partly.
    GdkRectangle win{r.x, r.y, static_cast<int>(r.width), static_cast<int>(r.height)};
    if (gdk_rectangle_intersect(&m, &win, nullptr)) return true;
  }
  return false;
}

void restore(const WindowStateOptions& options, const WindowRecord& r, Window& w) {
  GtkWindow* win = w.window;
  if (options.flags & state_flags::decorations) gtk_window_set_decorated(win, r.decorated);
  // Sizes above INT32_MAX are clamped before the cast to int, so they cannot turn negative.
  if ((options.flags & state_flags::size) && r.width > 0 && r.height > 0)
    gtk_window_resize(win, static_cast<int>(std::min<std::uint32_t>(r.width, INT32_MAX)),
                      static_cast<int>(std::min<std::uint32_t>(r.height, INT32_MAX)));
  // A place on a screen that is no longer attached would hide the window.
  if ((options.flags & state_flags::position) && on_some_monitor(r)) {
    // GTK_WIN_POS_NONE keeps a centring policy from overriding the explicit move.
    gtk_window_set_position(win, GTK_WIN_POS_NONE);
    gtk_window_move(win, r.x, r.y);
  }
  // Maximize and fullscreen come after size and place, so the normal geometry lies under them.
  if ((options.flags & state_flags::maximized) && r.maximized) gtk_window_maximize(win);
  if ((options.flags & state_flags::fullscreen) && r.fullscreen) gtk_window_fullscreen(win);
}

}  // namespace

void Shell::keep_window_state(WindowStateOptions options) {
  auto states = std::make_shared<WindowStates>();
  states->impl = m_impl.get();
  states->options = std::move(options);
  std::filesystem::path dir = config_dir(m_impl->ctx.identity.identifier);
  if (!dir.empty()) {
    states->file = dir / states->options.file_name;
    states->records = read_window_records(states->file);
  }
  m_impl->window_states = states;
  // The handler holds the cache by shared_ptr. Excluded labels are erased even when they came from
  // the file, so they are never written back.
  add_exit_handler([states] {
    for (auto& [label, w] : states->impl->windows)
      if (!states->excluded(label) && !w->closing) snapshot(*states, *w);
    for (const auto& label : states->options.excluded) states->records.erase(label);
    if (!states->file.empty()) write_window_records(states->file, states->records);
  });
}

void Shell::Impl::keep_closing_state(Window& w) {
  // Once closing is set this does nothing: teardown reports hides and moves that are not the
  // user's.
  if (window_states && !window_states->excluded(w.label) && !w.closing) snapshot(*window_states, w);
}

void Shell::Impl::attach_window_state(Window& w) {
  if (!window_states || window_states->excluded(w.label)) return;
  auto found = window_states->records.find(w.label);
  if (found != window_states->records.end()) restore(window_states->options, found->second, w);
  auto track = [&](const char* signal, GCallback fn) {
    // Each connection owns its own Tracked, freed by drop_tracked on disconnect. It points into
    // the WindowStates that window_states keeps alive.
    g_signal_connect_data(w.window, signal, fn, new Tracked{window_states.get(), w.label}, drop_tracked,
                          GConnectFlags(0));
  };
  track("configure-event", G_CALLBACK(on_configure));
  track("window-state-event", G_CALLBACK(on_state));
  track("show", G_CALLBACK(on_visibility));
  track("hide", G_CALLBACK(on_visibility));
}

}  // namespace shell
