#pragma once

// The names of the files the program keeps in its working directory, and the sections and
// keys of its settings file, as UTF-8. The window and the command line both read them here.
namespace tallyra {

inline constexpr char kPaipaiWatchListFileName[] = "拍拍排名.txt";
inline constexpr char kTaobaoWatchListFileName[] = "淘宝排名.txt";
// The settings file: an INI file despite its extension.
inline constexpr char kSettingsFileName[] = "排名.txt";

// Sections, one per kind of control; the keys are the control names.
inline constexpr char kEditBoxSection[] = "编辑框";
inline constexpr char kComboBoxSection[] = "组合框";
inline constexpr char kRadioButtonSection[] = "单选框";
inline constexpr char kCheckBoxSection[] = "选择框";

// How a radio button's or check box's state is written.
inline constexpr char kSelectedValue[] = "真";
inline constexpr char kClearedValue[] = "假";

// The page-count box; its key in kComboBoxSection.
inline constexpr char kPageCountKey[] = "组合框1";

// A marketplace's sort buttons; their keys in kRadioButtonSection. Paipai has no total-price
// button (null).
struct SortButtonKeys
{
    const char *defaultOrder;
    const char *popularity;
    const char *totalPrice;
    const char *sales;
    const char *price;
    const char *credit;
};
inline constexpr SortButtonKeys kPaipaiSortKeys {"默认", "人气", nullptr, "销量", "价格", "信用"};
inline constexpr SortButtonKeys kTaobaoSortKeys {
    "默认1", "人气1", "总价", "销量1", "价格1", "信用1"};

} // namespace tallyra
