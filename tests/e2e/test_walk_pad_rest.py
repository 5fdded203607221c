"""The wishlist, friends, downloads and settings screens, then the signed-out screens, walked with a
gamepad alone."""

from walk import SECOND_HALF, Walk


class PadWalkRest(Walk):
    def test_pad_only(self):
        self.run_walk("pad", signed_in=SECOND_HALF, name="pad-second", lists=False)
