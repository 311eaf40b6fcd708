#pragma once

namespace tallyra {

class MainWindow;

// After a ranking run the two progress bars keep showing how it ended until the user moves
// on: a change of tab or an edit in one of the input boxes empties them. During a run they
// are left alone.
void EmptyProgressOnUserAction(MainWindow &window);

} // namespace tallyra
