"""The frame and the catalogue screens in the real program, against the development platform
with its demo games: browse the store, open a game, install it, play it from the sidebar and
uninstall it, driven by real pointer input. Screenshots of each step are kept as artefacts."""

import os

from devplatform import DevPlatform, ScreenTest

SLUG = "lantern-keep"


class Frame(ScreenTest):
    shots_name = "frame"

    # --- the journey ----------------------------------------------------------------

    def test_browse_install_play_uninstall(self):
        library = os.path.join(self.tmp, "library")
        with DevPlatform(self.log) as platform:
            # Slow enough (508 bytes at 150 a second) that the progress bar shows for a few seconds.
            app = self.start(PARLUNE_API=platform.base, PARLUNE_LIBRARY_DIR=library, PARLUNE_DL_THROTTLE="150")
            app.set_window_rect(width=1400, height=900)

            # The store with its hero and rows.
            self.assertEqual(self.text(".hero__title"), "Nebula Drift")
            self.wait_text(".game-row__title", "New releases")
            self.assertEqual(self.text(".sidebar__link--current .sidebar__label"), "Store")
            self.shot("1-store")

            # Open the game from its card.
            self.click(f'.game-row .game-card[href="#/game/{SLUG}"]')
            self.assertEqual(self.text(".game-hero__title"), "Lantern Keep")
            self.assertEqual(app.execute("return location.hash"), f"#/game/{SLUG}")
            self.assertTrue(self.text(".install__btn--install").startswith("⬇ Install"))
            self.shot("2-game")

            # Install: the progress bar, then the "done" toast.
            # The whole build comes in one piece, so the bar shows the job as starting while the
            # throttle holds it back.
            self.click(".install__btn--install")
            self.assertEqual(self.text(".game-hero__actions .install__bar .install__label"), "Starting…")
            self.shot("3-progress")
            self.wait_text(".toast--ok .toast__body", "is ready to play")
            self.shot("4-installed")
            self.assertEqual(self.text(".install__btn--play"), "▶ Play")
            self.assertEqual(self.text(".sidebar__heading"), "Installed")
            self.assertEqual(self.text(".installed-card .panel__title"), "✓ Installed")
            game_dir = os.path.join(library, SLUG)
            self.assertTrue(os.path.isfile(os.path.join(game_dir, ".parlune")))

            # Play from the sidebar by double click: running dot and button, then the session toast.
            self.double_click(f'.sidebar__game[href="#/game/{SLUG}"]')
            self.element(f'.sidebar__game[href="#/game/{SLUG}"] .sidebar__dot')
            self.assertEqual(self.text(".install__btn--running"), "● Playing")
            self.assertTrue(app.execute(
                "return [...document.querySelectorAll('.installed-card button')].find("
                "(b) => b.textContent.includes('Uninstall')).disabled"))
            self.shot("5-playing")
            self.wait_text(".toast--info .toast__body", "Played")
            self.assertIsNone(app.execute("return document.querySelector('.sidebar__dot')"))

            # Uninstall through the confirmation, whose Uninstall button has the focus.
            app.execute(
                "[...document.querySelectorAll('.installed-card button')].find("
                "(b) => b.textContent.includes('Uninstall')).setAttribute('data-e2e', 'uninstall')")
            self.click('[data-e2e="uninstall"]')
            self.assertEqual(self.text(".dialog__text"),
                             "Uninstall Lantern Keep? Saved games inside the game folder will be deleted.")
            app.wait_for("return document.activeElement === document.querySelector('.dialog .btn--danger')")
            self.shot("6-confirm")
            self.click(".dialog .btn--danger")
            self.wait_text(".toast--info .toast__title", "Lantern Keep uninstalled")
            self.assertTrue(self.text(".install__btn--install").startswith("⬇ Install"))
            self.assertIsNone(app.execute("return document.querySelector('.sidebar__game, .installed-card')"))
            self.assertFalse(os.path.exists(game_dir))
            self.shot("7-uninstalled")
