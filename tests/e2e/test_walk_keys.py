"""Every screen walked with the keyboard alone."""

from walk import Walk


class KeysWalk(Walk):
    def test_keyboard_only(self):
        self.run_walk("key")
