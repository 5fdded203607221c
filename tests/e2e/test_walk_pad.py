"""Every screen walked with a gamepad alone."""

from walk import Walk


class PadWalk(Walk):
    def test_pad_only(self):
        self.run_walk("pad")
