#pragma once

#include <QRect>

#include <span>

namespace tallyra {

enum class ControlKind {
    Label,
    Button,
    EditBox,
    MultiLineEditBox,
    ComboBox,
    RadioButton,
    CheckBox,
    TabControl,
    ProgressBar,
    GroupBox,
    PictureBox,
    BrowserView,
    ListView,
};

struct ListColumn
{
    const char *title;
    int width;
};

// Pictures drawn by the program (see pictures.h).
enum class Picture {
    None,
    Style1Online,
    Style1Away,
    Style1Offline,
    Style2Online,
    Style2Away,
    Style2Offline,
};

// One control of the main window. Texts are UTF-8; `rect` is x, y, width, height relative
// to the container: the window's client area (no container), the tab control itself (not
// its page: the tab row counts), or the group box.
struct ControlEntry
{
    const char *name;
    ControlKind kind;
    const char *text = "";
    const char *container = nullptr;
    int page = -1; // page of a tab-control container
    QRect rect;
    bool selected = false; // radio button
    std::span<const char *const> items = {}; // combo box list, tab page titles
    std::span<const ListColumn> columns = {}; // list view
    Picture picture = Picture::None;
};

// Every control of the main window in the order the window defines them; the settings
// store restores controls of a kind in this order. Containers come before their children.
std::span<const ControlEntry> MainWindowControls();

// The caption as defined, before start-up completes it.
const char *MainWindowCaption();

// Replaced in texts at start by the configured host of the example item address.
inline constexpr char kPaipaiItemHostField[] = "{PaipaiItemHost}";

} // namespace tallyra
