"""The long lists and the focus after actions with a gamepad alone: the store's rows, the search
grid paged by the triggers, Install followed to Play and Uninstall to Install. (The pad's walk of
every screen fills the two other pad modules.)"""

from walk import Walk


class PadLists(Walk):
    def test_pad_lists(self):
        self.run_lists("pad")
