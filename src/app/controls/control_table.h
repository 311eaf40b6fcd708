#pragma once

#include "store/settings_names.h"

#include <QPoint>
#include <QRect>
#include <QSize>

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

// The names of the controls the program reaches by name (see the table in control_table.cpp).
inline constexpr char kBannerBrowser[] = "互联网浏览器1";
inline constexpr char kUpdateBrowser[] = "超文本浏览框1";
inline constexpr char kMainTabs[] = "选择夹1";
inline constexpr char kKeywordEdit[] = "编辑框1";
inline constexpr char kItemAddressEdit[] = "编辑框2";
inline constexpr const char *kPageCountBox = kPageCountKey;
inline constexpr char kAddRowButton[] = "按钮1";
inline constexpr char kRankButton[] = "按钮2";
inline constexpr char kDeleteRowButton[] = "按钮3";
inline constexpr char kOpenSearchButton[] = "按钮4";
inline constexpr char kClearListButton[] = "按钮6";
inline constexpr char kClearInputsButton[] = "按钮7";
inline constexpr char kHelpButton[] = "按钮8";
inline constexpr char kPageProgressBar[] = "进度条1";
inline constexpr char kRowProgressBar[] = "进度条2";
inline constexpr char kPaipaiWatchList[] = "超级列表框1";
inline constexpr char kTaobaoWatchList[] = "超级列表框2";
inline constexpr char kShopAddressEdit[] = "店铺地址";
inline constexpr char kFriendLinkButton[] = "按钮_友情检测";
inline constexpr char kFriendLinkList[] = "超级列表框3";
inline constexpr char kMusicAddressEdit[] = "编_音乐地址";
inline constexpr char kMusicCodeButton[] = "按钮9";
inline constexpr char kMusicCodeEdit[] = "生成的代码";
inline constexpr char kWangwangStyle1Radio[] = "单选框1";
inline constexpr char kWangwangStyle2Radio[] = "单选框2";
inline constexpr char kWangwangAccountEdit[] = "编辑框_ww号";
inline constexpr char kWangwangHoverEdit[] = "编辑框_ww提示";
inline constexpr char kWangwangCodeButton[] = "按钮10";
inline constexpr char kWangwangCodeEdit[] = "编辑框_ww生成的代码";

// A marketplace's page of kMainTabs: its watch list and the list's file in the current
// directory. The index is the page's index.
struct MarketPage
{
    const char *watchList;
    const char *fileName;
    bool taobao;
    const char *marketName; // UTF-8
};
inline constexpr MarketPage kMarketPages[] = {
    {kPaipaiWatchList, kPaipaiWatchListFileName, false, "拍拍"},
    {kTaobaoWatchList, kTaobaoWatchListFileName, true, "淘宝"},
};

// The window itself: where it opens, its outer size (frame included), the caption as
// defined and what start-up puts before it.
struct WindowEntry
{
    QPoint position;
    QSize outerSize;
    const char *caption;
    const char *captionPrefix;
};
const WindowEntry &MainWindowEntry();

// Every control of the main window in the order the window defines them; the settings
// store restores controls of a kind in this order. Containers come before their children.
std::span<const ControlEntry> MainWindowControls();

// Replaced in texts at start by the configured host of the example item address.
inline constexpr char kPaipaiItemHostField[] = "{PaipaiItemHost}";

} // namespace tallyra
