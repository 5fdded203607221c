"""Every screen walked in the real program twice, once with the keyboard alone and once with a
gamepad alone (a standard pad as the page sees one: navigator.getGamepads and
"gamepadconnected"). On each screen the arrows (or the d-pad) are tried from every control
reached until every control of the screen has been reached; every layer (the palette, the
uninstall confirmation, the enlarged screenshot) is opened, walked and closed. After each step
the focus must be on a visible control that has a name, never on the page's body, and never
behind an open layer.

The walk of a screen runs inside the page in one script, through the page's own key and pad
handlers (a key event at the focused element, a pad whose buttons the page polls), so that it
crosses the driver once a screen. What only the engine does with a key (Enter clicking a button,
Ctrl+K, Escape) goes through the driver as real key strokes."""

import contextlib
import json
import os
import tempfile

from devplatform import DEMO_GAMES, DevPlatform, ScreenTest
from driver import HANG_GUARD

SHOWN = "nebula-drift"  # gets two screenshots from the extra game folder
INSTALLED = "lantern-keep"  # installed during the walk, for its installed card and the confirmation
PARTIAL = "pixel-hollow"  # left half downloaded by an earlier run, resumed on the downloads screen

# A 2×1 PNG, as the screenshots' pictures.
PICTURE = ("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR4nGP4"
           "z8DwHwQZYAwAY4UH+Z3vI5kAAAAASUVORK5CYII=")

# The screens, each with what shows it is drawn with its data.
SIGNED_IN = [
    ("/store", ".store .hero__view"),
    ("/search", ".search .game-card"),
    (f"/game/{SHOWN}", ".game .shots__item"),
    (f"/game/{INSTALLED}", ".game .install__btn"),
    ("/library", ".library .tile"),
    ("/library?tab=wishlist", ".library .seg__item--on"),
    ("/friends", ".panel--friends .person__name"),
    ("/downloads", ".downloads .disk__path"),
    ("/settings", ".settings .account__name"),
]
SIGNED_OUT = [
    ("/login", ".login .login__again"),
    ("/store", ".store .hero__view"),
]
# A pad moves the focus once a frame of the page, far slower than keys: its walk is cut in two, up
# to the library, and from the wishlist on with the signed-out screens.
FIRST_HALF = SIGNED_IN[:5]
SECOND_HALF = SIGNED_IN[5:]

# Placeholders shown while a screen's data is on its way.
LOADING = ".skeleton, .placeholder-line, .hero--placeholder"

# The walker, installed once in the page. walk(mode, scope) answers {error} or {missing, nameless,
# count, moves}; mode is "key" or "pad", scope the selector of an open layer (or null for the screen).
WALKER = r"""
if (window.__walk) return;
const controlSelector = 'button:not([disabled]), a[href], input, select, textarea, [data-nav], [tabindex="0"]';
const shown = (el) => { const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden'; };
const describe = (el) => el ? el.outerHTML.slice(0, 120) : String(el);
const topLayer = () => { const all = document.querySelectorAll('[data-layer]'); return all[all.length - 1] ?? null; };
const name = (el) => (el.getAttribute('aria-label') || el.textContent.trim() || el.getAttribute('title') ||
  el.getAttribute('placeholder') || [...el.querySelectorAll('img[alt]')].map((i) => i.alt).join('')).trim();

// The pad: its buttons are set here, and the page reads them once a frame through getGamepads. A
// press is shown for exactly one read, the one in whose frame the page acts on it, so that it never
// counts as held however far apart the page's frames come; a button is shown released for a read
// before it is pressed again.
const buttons = Array.from({length: 17}, () => false);
let reads = 0;
let read = null;
Object.defineProperty(navigator, 'getGamepads', {configurable: true, value: () => {
  reads++; const wake = read; read = null; wake?.();
  return [{id: 'walk pad', index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0], timestamp: reads,
           buttons: buttons.map((pressed) => ({pressed, value: pressed ? 1 : 0}))}]; }});
// Resolves once the page's next read has been handled: the page acts on a read within its frame,
// and what waits here runs after that frame's script.
const nextRead = () => new Promise((r) => { read = r; });
let last = {button: null, releasedAt: -1};
// The page repeats a held direction no faster than its repeat time; a walk presses far more often
// than a hand, so the page's clock is moved on by that time before each press.
const clock = performance.now.bind(performance);
let ahead = 0;
performance.now = () => clock() + ahead;
const padButtons = {up: 12, down: 13, left: 14, right: 15, a: 0, b: 1, y: 3, pageup: 6, pagedown: 7};
const keys = {up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight', tab: 'Tab', backtab: 'Tab',
              home: 'Home', end: 'End', pageup: 'PageUp', pagedown: 'PageDown'};
// What the page does after a step (renders, the focus keeper) comes in microtasks.
const settled = () => new Promise((r) => setTimeout(r, 0));

async function press(mode, what) {
  if (mode === 'pad') {
    if (!window.__walkPadOn) { window.__walkPadOn = true; window.dispatchEvent(new Event('gamepadconnected')); await nextRead(); }
    const button = padButtons[what];
    if (last.button === button && last.releasedAt === reads) await nextRead();
    ahead += 1000;
    buttons[button] = true;
    await nextRead();
    buttons[button] = false;
    last = {button, releasedAt: reads};
    await settled();
  } else {
    const target = document.activeElement ?? document.body;
    const init = {key: keys[what], bubbles: true, cancelable: true, composed: true, shiftKey: what === 'backtab'};
    target.dispatchEvent(new KeyboardEvent('keydown', init));
    target.dispatchEvent(new KeyboardEvent('keyup', init));
    await settled();
  }
}

// What is wrong with the focus, or null.
function fault(scope) {
  const el = document.activeElement;
  if (!el || el === document.body || el === document.documentElement) return 'the body';
  if (!shown(el)) return 'an invisible element ' + describe(el);
  // A progress bar holds the focus while no control stands in its place yet.
  if (!el.matches(controlSelector) && !el.matches('[data-focus-hold]')) return 'no control: ' + describe(el);
  const layer = topLayer();
  if (layer && !layer.contains(el)) return 'behind the open layer: ' + describe(el);
  if (scope && !el.closest(scope)) return 'outside ' + scope + ': ' + describe(el);
  if (!name(el)) return 'a control without a name: ' + describe(el);
  return null;
}

async function walk(mode, scope, moves) {
  const root = scope ? document.querySelector(scope) : document;
  const within = (el) => !topLayer() || topLayer().contains(el);
  const all = [...root.querySelectorAll(controlSelector)].filter((el) => shown(el) && within(el));
  if (root !== document && root.matches(controlSelector)) all.unshift(root);
  const hash = location.hash;
  let count = 0;
  const step = async (node, what) => {
    await press(mode, what);
    count++;
    const wrong = fault(scope);
    if (wrong) throw new Error(`${what} from ${describe(node)} put the focus on ${wrong}`);
    if (location.hash !== hash) throw new Error(`${what} from ${describe(node)} went to ${location.hash}`);
    return document.activeElement;
  };
  try {
    if (!scope) document.activeElement?.blur();
    const first = await step(document.activeElement, 'down');
    const reached = new Set([first]);
    const queue = [first];
    const done = () => all.every((el) => reached.has(el) || !el.isConnected);
    while (queue.length > 0 && !done()) {
      const node = queue.shift();
      for (const what of moves) {
        if (!node.isConnected || done()) break;
        node.focus();
        const got = await step(node, what);
        if (!reached.has(got)) { reached.add(got); queue.push(got); }
      }
    }
    return {missing: all.filter((el) => el.isConnected && !reached.has(el)).map(describe),
            nameless: all.filter((el) => !name(el)).map(describe), count: all.length, moves: count};
  } catch (err) {
    return {error: err.message};
  }
}

// Whether the focused element lies wholly inside the content area.
function inView() {
  const r = document.activeElement.getBoundingClientRect();
  const b = document.querySelector('main').getBoundingClientRect();
  return r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5;
}

window.__walk = {walk, press, fault, describe, inView};
"""

KEYS = {"enter": "\ue007", "escape": "\ue00c", "control": "\ue009"}
ARROWS = ["down", "right", "up", "left"]


class Walk(ScreenTest):
    """A pass of the walk; each pass is a module of its own, so that each has a hang guard of its own."""

    shots_name = "walk"

    # --- input ------------------------------------------------------------------------

    def real_keys(self, name, held=None):
        """A real key stroke through the driver, with a held modifier when asked."""
        value = KEYS.get(name, name)
        strokes = [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]
        if held:
            strokes = [{"type": "keyDown", "value": KEYS[held]}] + strokes + [{"type": "keyUp", "value": KEYS[held]}]
        self.app._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": strokes}]})
        self.app._session("DELETE", "/actions")

    def pad(self, button):
        self.app.execute_async("window.__walk.press('pad', arguments[0]).then(() => arguments[1]())", button)

    def press(self, what):
        """Activates, opens the palette or closes, as the pass's input does it."""
        if self.mode == "pad":
            self.pad({"activate": "a", "palette": "y", "close": "b"}[what])
        elif what == "palette":
            self.real_keys("k", held="control")
        else:
            self.real_keys({"activate": "enter", "close": "escape"}[what])

    # --- checks -----------------------------------------------------------------------

    def focus_is_sound(self, step, scope=None):
        wrong = self.app.execute("return window.__walk.fault(arguments[0])", scope)
        self.assertIsNone(wrong, f"{self.mode}: after {step} the focus is on {wrong}")

    def walk(self, where, scope=None, moves=ARROWS):
        found = self.app.execute_async(
            "window.__walk.walk(arguments[0], arguments[1], arguments[2]).then(arguments[3])", self.mode, scope, moves)
        self.assertNotIn("error", found, f"{self.mode} on {where}: {found.get('error')}")
        self.assertEqual(found["missing"], [], f"{self.mode} on {where}: not reached from the controls around them")
        self.assertEqual(found["nameless"], [], f"{self.mode} on {where}: controls without a name")
        return found

    def focus(self, css):
        """Puts the focus on a control the walk has reached, to act on it."""
        self.element(css)
        self.app.execute("document.querySelector(arguments[0]).focus()", css)

    def focused_is(self, css):
        return self.app.wait_for("return document.activeElement === document.querySelector(arguments[0])", css)

    # --- screens and layers -----------------------------------------------------------

    def show(self, route, ready):
        self.app.execute("location.hash = arguments[0]", route)
        self.element(ready)
        self.app.wait_for("return !document.querySelector(arguments[0])", LOADING)

    def palette(self, route):
        self.app.execute("document.querySelectorAll('[data-walk-before]').forEach((e) => e.removeAttribute('data-walk-before'));"
                         "document.activeElement.setAttribute('data-walk-before', '')")
        self.press("palette")
        self.focused_is(".palette__input")
        before = self.app.execute("return document.querySelector('.palette__item--selected')?.textContent")
        self.walk(f"{route}, the palette", ".palette")
        self.assertNotEqual(self.app.execute("return document.querySelector('.palette__item--selected')?.textContent"),
                            before, f"{self.mode} on {route}: the palette's selection did not move")
        self.press("close")
        self.wait_gone(".palette")
        self.focused_is("[data-walk-before]")
        self.focus_is_sound(f"{route}: the palette closed")

    def screenshots(self):
        self.focus(".shots__item")
        self.press("activate")
        self.focused_is(".lightbox")
        self.walk("the enlarged screenshot", ".lightbox")
        # Left and right go through the pictures; the walk has gone right and back left.
        shown = "return document.querySelector('.lightbox').getAttribute('aria-label').endsWith(arguments[0])"
        self.app.wait_for(shown, " 1 of 2")
        for direction, label in (("right", " 2 of 2"), ("left", " 1 of 2")):
            self.app.execute_async("window.__walk.press(arguments[0], arguments[1]).then(arguments[2])",
                                   self.mode, direction)
            self.app.wait_for(shown, label)
            self.focus_is_sound(f"{direction} in the enlarged screenshot", ".lightbox")
        self.press("close")
        self.wait_gone(".lightbox")
        self.focused_is(".shots__item")

    def install(self):
        self.focus(".install__btn--install")
        self.press("activate")
        self.element(".install__btn--play")
        self.focus_is_sound("the install")
        # The bar took the place of Install, Pause that of the bar, Play that of both: the focus
        # followed them, never landing on the wishlist heart beside them.
        self.focused_is(".game-hero__actions .install__btn--play")

    def play(self):
        """Play: the focus stays on "Playing", which took its place, never the wishlist heart; it is on
        Play again once the game ends by itself."""
        self.focus(".game-hero__actions .install__btn--play")
        self.press("activate")
        self.focused_is(".game-hero__actions .install__btn--running")
        self.focus_is_sound("Play")
        self.focused_is(".game-hero__actions .install__btn--play")
        self.focus_is_sound("the game's end")

    def resume_download(self):
        """Resume on the download left from an earlier run: the focus waits where Resume stood until
        Pause comes, and is never on the row's ✕, down to the end of the install."""
        self.app.execute("window.__walkCancelFocused = false; document.addEventListener('focusin', (e) => {"
                         "if (e.target.closest('.dl-row__buttons') && e.target.textContent.trim() === '✕')"
                         " window.__walkCancelFocused = true; }, true)")
        resume = ".dl-row--partial .dl-row__buttons > button:first-child"
        self.focus(resume)
        self.press("activate")
        self.app.wait_for("return !!document.querySelector(arguments[0])", f'.disk__game[href="#/game/{PARTIAL}"]')
        self.wait_gone(".dl-row")
        self.assertFalse(self.app.execute("return window.__walkCancelFocused"), f"{self.mode}: Resume put the focus on ✕")
        self.focus_is_sound("the resumed download")

    def step(self, what):
        self.app.execute_async("window.__walk.press(arguments[0], arguments[1]).then(arguments[2])", self.mode, what)

    def grid_ends(self):
        """The search grid's ends: End and Home on keys go to its last and first card; the pad's
        triggers page to its last row and back to its first. The card landed on is in view."""
        self.focus(".search .game-card")
        forward, back = ("end", "home") if self.mode == "key" else ("pagedown", "pageup")
        same_row = ("const a = document.activeElement.getBoundingClientRect().top;"
                    "const b = document.querySelector(arguments[0]).getBoundingClientRect().top;"
                    "return Math.abs(a - b) < 1")
        for what, card in ((forward, ".search .game-grid > .game-card:last-child"),
                           (back, ".search .game-grid > .game-card:first-child")):
            if self.mode == "key":
                self.step(what)
                self.focused_is(card)
            else:
                # Pages until the focus goes no further: it is then on the end row.
                for _ in range(100):
                    before = self.app.execute("return window.__walk.describe(document.activeElement)")
                    self.step(what)
                    if self.app.execute("return window.__walk.describe(document.activeElement)") == before:
                        break
                self.assertTrue(self.app.execute(same_row, card), f"pad: {what} did not reach the grid's end row")
            self.focus_is_sound(f"{what} in the search grid")
            self.assertTrue(self.app.execute("return window.__walk.inView()"), f"{self.mode}: after {what} the card is out of view")

    def rows_are_one_stop(self):
        stops = self.app.execute("return [...document.querySelectorAll('.game-row__cards')]"
                                 ".map((r) => [...r.querySelectorAll('.game-card')].filter((c) => c.tabIndex >= 0).length)")
        self.assertTrue(stops, "the store shows no row")
        self.assertEqual(stops, [1] * len(stops), "each store row is one Tab stop")

    def uninstall_confirmed(self):
        """Uninstall, confirmed: the game's Install takes the focus, never the web page's link."""
        self.show(f"/game/{INSTALLED}", ".game .installed-card")
        self.focus(".installed-card .btn--danger")
        self.press("activate")
        self.focused_is(".dialog .btn--danger")
        self.press("activate")
        self.wait_gone(".installed-card")
        self.focused_is(".game-hero__actions .install__btn--install")
        self.focus_is_sound("the uninstall")

    def confirmation(self):
        uninstall = ".installed-card .btn--danger"
        self.focus(uninstall)
        self.press("activate")
        self.focused_is(".dialog .btn--danger")
        moves = ARROWS + (["tab", "backtab"] if self.mode == "key" else [])
        self.walk("the uninstall confirmation", ".dialog", moves)
        self.press("close")
        self.wait_gone(".dialog")
        self.focused_is(uninstall)

    def sign_out(self):
        self.show("/settings", ".settings .account__name")
        self.focus(".panel--account .account__user .btn--quiet")
        self.press("activate")
        self.element(".titlebar__signin")
        self.focus_is_sound("the sign-out")

    # --- the passes -------------------------------------------------------------------

    @contextlib.contextmanager
    def program(self, mode):
        """The program, signed in, on the development platform, with the walker in its page."""
        self.mode = mode
        extra = tempfile.mkdtemp(prefix="walk-games-", dir=self.tmp)
        os.makedirs(os.path.join(extra, SHOWN))
        with open(os.path.join(extra, SHOWN, "game.json"), "w") as f:
            json.dump({"screenshots": [PICTURE, PICTURE]}, f)
        os.makedirs(self.data)
        # The first half of a build, as a download paused in an earlier run leaves it.
        with open(os.path.join(DEMO_GAMES, PARTIAL, "manifest.json")) as f:
            manifest = json.load(f)
        with open(os.path.join(DEMO_GAMES, PARTIAL, manifest["fileName"]), "rb") as f:
            build = f.read()
        downloads = os.path.join(self.tmp, "library", ".parlune-downloads")
        os.makedirs(downloads)
        with open(os.path.join(downloads, f"{PARTIAL}-{manifest['buildId']}.part"), "wb") as f:
            f.write(build[: len(build) // 2])
        # Signed in from the start; the device flow of the sign-in screen never completes.
        with open(os.path.join(self.data, "token"), "w") as f:
            f.write("plt_dev_0123456789abcdef")
        with DevPlatform(self.log, ["--games", extra, "--polls", "1000000"]) as platform:
            app = self.start(PARLUNE_API=platform.base, PARLUNE_LIBRARY_DIR=os.path.join(self.tmp, "library"),
                             PARLUNE_NO_BROWSER="1")
            app.set_window_rect(width=1400, height=900)
            # A screen's walk is one script: it may last as long as any wait for what must come.
            app._session("POST", "/timeouts", {"script": HANG_GUARD * 1000})
            # Moves scroll at once, so each move measures the page at rest.
            app.execute("document.documentElement.classList.add('reduce-motion')")
            app.execute(WALKER)
            yield app

    def run_lists(self, mode):
        """The steps through long lists and after actions alone, without the walk of every screen."""
        with self.program(mode):
            self.show("/store", ".store .hero__view")
            self.rows_are_one_stop()
            self.show("/search", ".search .game-card")
            self.grid_ends()
            self.show(f"/game/{INSTALLED}", ".game .install__btn")
            self.install()
            self.play()
            self.uninstall_confirmed()
            self.show("/downloads", ".downloads .dl-row--partial")
            self.resume_download()
            self.shot(f"lists-{mode}")

    def run_walk(self, mode, signed_in=SIGNED_IN, signed_out=SIGNED_OUT, name=None, lists=True):
        """Walks the signed-in screens given, then signs out and walks the signed-out ones. The game
        whose page shows the installed card is installed before, when the walk does not pass its page.
        With `lists`, the steps of run_lists are taken on the way."""
        with self.program(mode) as app:
            installed_page = (f"/game/{INSTALLED}", ".game .install__btn")
            if installed_page not in signed_in:
                self.show(*installed_page)
                self.install()
            for route, ready in signed_in:
                self.show(route, ready)
                if route == f"/game/{INSTALLED}" and not app.execute("return !!document.querySelector(arguments[0])",
                                                                   ".installed-card"):
                    self.install()
                self.walk(route)
                self.palette(route)
                if lists and route == "/store":
                    self.rows_are_one_stop()
                if lists and route == "/search":
                    self.grid_ends()
                if route == f"/game/{SHOWN}":
                    self.screenshots()
                if route == f"/game/{INSTALLED}":
                    if lists:
                        self.play()
                    self.confirmation()
                if lists and route == "/downloads":
                    self.resume_download()
            if lists:
                self.uninstall_confirmed()
            if signed_out:
                self.sign_out()
            for route, ready in signed_out:
                self.show(route, ready)
                self.walk(route)
                self.palette(route)
            self.shot(f"walked-{name or mode}")
