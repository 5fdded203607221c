"""The store, search, the game pages and the library walked with a gamepad alone."""

from walk import FIRST_HALF, Walk


class PadWalk(Walk):
    def test_pad_only(self):
        self.run_walk("pad", signed_in=FIRST_HALF, signed_out=[], name="pad-first", lists=False)
