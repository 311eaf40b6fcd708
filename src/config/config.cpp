/*
 * Holds the built-in settings and overlays a key=value file on them. LoadConfig converts the file
 * to GBK and tries each key against the number table, then the patterns, then the marker lists,
 * then the text settings; the first table that knows the key decides. Numbers are range-checked
 * and patterns compiled before they replace a default; a rejected value keeps the default and
 * warns with the path and line number. FetchSettingsOf copies the network part of the result for
 * the fetcher.
 */
#include "config/config.h"

#include "store/files.h"
#include "text/gbk.h"
#include "text/pattern.h"
#include "text/text.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>

namespace tallyra {

namespace {

// What every request says it comes from: a desktop browser, as the marketplaces' pages
// expect.
constexpr const char *kDefaultUserAgent
    = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
      "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";

// A value in double quotes keeps the blanks inside them.
std::string_view Unquote(std::string_view value)
{
    // The caller trims first, so only quotes at both ends of the trimmed value are removed: "\" a
    // \"" keeps both blanks, while a value with a quote at one end only stays as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// The file's text as GBK: UTF-8 (a leading byte-order mark dropped) is converted, any
// other file taken for GBK already.
Text ConfigText(std::string bytes)
{
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (std::string_view(bytes).substr(0, bom.size()) == bom)
        bytes.erase(0, bom.size());
    // A file that is valid UTF-8 is converted. Pure ASCII counts as UTF-8 and reads the same
    // either way.
    return IsUtf8(bytes) ? Utf8ToGbk(bytes) : Text(std::move(bytes));
}

// One numeric key: its inclusive range and a function that stores a checked value into the Config.
// Boolean keys use the range 0 to 1.
struct NumberSetting
{
    std::string_view name;
    long long lowest;
    long long highest;
    void (*store)(Config &, long long);
};

const NumberSetting *FindNumberSetting(std::string_view key)
{
    // Built once; keys match exactly and case-sensitively by linear search.
    static const NumberSetting settings[] = {
        {"FetchTries", 0, 1000000, [](Config &c, long long v) { c.fetchTries = int(v); }},
        {"FetchTimeout", 0, 86400, [](Config &c, long long v) { c.fetchTimeoutSeconds = int(v); }},
        {"MaxPageBytes", 1024, 1LL << 30,
            [](Config &c, long long v) { c.maxPageBytes = size_t(v); }},
        {"ProxyPort", 0, 65535, [](Config &c, long long v) { c.proxyPort = int(v); }},
        {"AlertDrop", -1, 1000000, [](Config &c, long long v) { c.alertDrop = int(v); }},
        {"MinRequestIntervalMs", 0, 3600000,
            [](Config &c, long long v) { c.minRequestIntervalMs = int(v); }},
        {"KeptPagesMegabytes", 0, 1000000,
            [](Config &c, long long v) { c.keptPagesMegabytes = int(v); }},
        {"WebViewGpu", 0, 1, [](Config &c, long long v) { c.webViewGpu = v != 0; }},
        {"AlertOvertaken", 0, 1, [](Config &c, long long v) { c.alertOvertaken = v != 0; }},
        {"SmtpPort", 0, 65535, [](Config &c, long long v) { c.smtpPort = int(v); }},
        {"CheckDelisted", 0, 1, [](Config &c, long long v) { c.checkDelisted = v != 0; }},
    };
    for (const NumberSetting &s : settings) {
        if (s.name == key)
            return &s;
    }
    return nullptr;
}

Text *TextSetting(Config &c, std::string_view key)
{
    // Each entry points either at a Text member of Config or, when member is null, at a Text
    // member of one of Config's two MarketProfile members.
    struct Entry
    {
        std::string_view name;
        Text Config::*member = nullptr;
        MarketProfile Config::*profile = nullptr;
        Text MarketProfile::*profileMember = nullptr;
    };
    static const Entry entries[] = {
        {"PaipaiSearchBase", &Config::paipaiSearchBase},
        {"PaipaiDomain", &Config::paipaiDomain},
        {"PaipaiShopHost", &Config::paipaiShopHost},
        {"TaobaoDomain", &Config::taobaoDomain},
        {"WangwangStatusHost", &Config::wangwangStatusHost},
        {"PaipaiItemHost", &Config::paipaiItemHost},
        {"ContactText", &Config::contactText},
        {"BannerPageAddress", &Config::bannerPageAddress},
        {"UpdatePageAddress", &Config::updatePageAddress},
        {"HelpPageAddress", &Config::helpPageAddress},
        {"UserAgent", &Config::userAgent},
        {"ProxyHost", &Config::proxyHost},
        {"ProxyUser", &Config::proxyUser},
        {"ProxyPassword", &Config::proxyPassword},
        {"SmtpHost", &Config::smtpHost},
        {"SmtpUser", &Config::smtpUser},
        {"SmtpPassword", &Config::smtpPassword},
        {"MailFrom", &Config::mailFrom},
        {"MailTo", &Config::mailTo},
        {"PaipaiNoResultsMarker", nullptr, &Config::paipai, &MarketProfile::noResultsMarker},
        {"TaobaoNoResultsMarker", nullptr, &Config::taobao, &MarketProfile::noResultsMarker},
    };
    for (const Entry &e : entries) {
        if (e.name == key)
            return e.member ? &(c.*e.member) : &(c.*e.profile.*e.profileMember);
    }
    // SearchUrlPiece1 to SearchUrlPiece5 map to searchUrlPieces[0..4]; e.g. SearchUrlPiece3 gives
    // index '3' - '1' = 2. Any other suffix or a longer key is no setting.
    static constexpr std::string_view piece = "SearchUrlPiece";
    if (key.size() == piece.size() + 1 && key.substr(0, piece.size()) == piece) {
        const char digit = key.back();
        if (digit >= '1' && digit <= '5')
            return &c.searchUrlPieces[static_cast<size_t>(digit - '1')];
    }
    return nullptr;
}

// Lists of markers, "|" between two.
std::vector<Text> *MarkerListSetting(Config &c, std::string_view key)
{
    if (key == "PaipaiBlockedMarkers")
        return &c.paipai.blockedMarkers;
    if (key == "TaobaoBlockedMarkers")
        return &c.taobao.blockedMarkers;
    if (key == "PaipaiDelistedMarkers")
        return &c.paipai.delistedMarkers;
    if (key == "TaobaoDelistedMarkers")
        return &c.taobao.delistedMarkers;
    return nullptr;
}

// Splits on '|', trims each piece and drops empty ones; e.g. " a || b " gives {a, b}. An empty
// value gives an empty list, which replaces every default marker.
std::vector<Text> MarkerList(std::string_view value)
{
    std::vector<Text> markers;
    ForEachTextPiece(value, "|", [&markers](std::string_view piece) {
        const std::string_view marker = Trim(piece, TrimRule::LineBlanks);
        if (!marker.empty())
            markers.emplace_back(marker);
    });
    return markers;
}

// Patterns are checked as they are read: one that does not compile keeps the default.
Text *PatternSetting(Config &c, std::string_view key)
{
    if (key == "PaipaiResultPattern")
        return &c.paipai.resultPattern;
    if (key == "TaobaoResultPattern")
        return &c.taobao.resultPattern;
    if (key == "PaipaiItemCodePattern")
        return &c.paipai.itemCodePattern;
    return nullptr;
}

// Markers that both profiles share, written in UTF-8 here and converted to GBK so that they
// compare with page bytes.
MarketProfile DefaultProfile()
{
    MarketProfile p;
    p.noResultsMarker = Utf8ToGbk("没有找到相关的宝贝");
    for (const char *marker :
        {"验证码", "滑动验证", "滑块", "安全验证", "请登录后", "密码登录", "扫码登录"})
        p.blockedMarkers.push_back(Utf8ToGbk(marker));
    for (const char *marker : {"已下架", "宝贝不存在", "已被删除"})
        p.delistedMarkers.push_back(Utf8ToGbk(marker));
    return p;
}

} // namespace

MarketProfile DefaultPaipaiProfile()
{
    MarketProfile p = DefaultProfile();
    p.resultPattern = "photo\" onmouseover=\"PP.goodsListProcess.zoomImg\\(this,'([A-Z0-9]+)','";
    p.itemCodePattern = "([A-Z0-9]{32})";
    return p;
}

MarketProfile DefaultTaobaoProfile()
{
    MarketProfile p = DefaultProfile();
    p.resultPattern = "href=\"(.*?)\" target=\"_blank\" class=\"EventCanSelect\"";
    return p;
}

// searchUrlPieces[0] is built from paipaiSearchBase as it is set here; a file that later sets
// PaipaiSearchBase does not rebuild it, so the two keys are set separately.
Config DefaultConfig()
{
    Config c;
    c.paipaiSearchBase = "http://search1.paipai.com";
    c.searchUrlPieces = {
        c.paipaiSearchBase + kPaipaiSearchPath,
        Text(kPaipaiSearchFilters) + "&OrderStyle=",
        "&PageNum=",
        "http://s.taobao.com/search?q=",
        "&s=",
    };
    c.paipaiDomain = "paipai.com";
    c.paipaiShopHost = "shop.paipai.com";
    c.taobaoDomain = "taobao.com";
    c.wangwangStatusHost = "amos.alicdn.com";
    c.paipaiItemHost = "auction1.paipai.com";
    c.contactText = Utf8ToGbk(" 联系: support@tallyra.example");
    c.bannerPageAddress = "pages/banner.html";
    c.updatePageAddress = "pages/update.html";
    c.helpPageAddress = "pages/help.html";
    c.userAgent = kDefaultUserAgent;
    return c;
}

// Starts from DefaultConfig, so every key the file leaves out keeps its default. Only a missing
// file (ENOENT) returns silently; any other stat failure goes on to the read attempt.
Config LoadConfig(const std::string &path, std::ostream &warnings)
{
    Config c = DefaultConfig();
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT)
        return c;
    // A folder, FIFO or device is never read: a FIFO would block the start for good.
    const std::optional<Bytes> bytes = ReadWholeNativeFile(path);
    if (!bytes) {
        warnings << path << ": cannot be read as a file; the built-in settings are used\n";
        return c;
    }
    std::istringstream text(ConfigText(*bytes));
    std::string line;
    int number = 0;
    // Counts every line, blank and comment ones included, so warnings name the file's own line
    // numbers.
    while (std::getline(text, line)) {
        ++number;
        const std::string_view s = Trim(line, TrimRule::LineBlanks);
        // '[' section headers are skipped like comments, so a key counts wherever it appears.
        if (s.empty() || s.front() == '#' || s.front() == ';' || s.front() == '[')
            continue;
        // The first '=' splits key from value, so a value may itself contain '='.
        const size_t eq = s.find('=');
        if (eq == std::string_view::npos) {
            warnings << path << ":" << number << ": no '=' in this line; ignored\n";
            continue;
        }
        const std::string_view key = Trim(s.substr(0, eq), TrimRule::LineBlanks);
        const std::string_view value = Unquote(Trim(s.substr(eq + 1), TrimRule::LineBlanks));
        if (const NumberSetting *setting = FindNumberSetting(key)) {
            char *end = nullptr;
            const std::string v(value);
            // Base 10. The empty check is needed because for an empty string *end is already the
            // terminator. Overflow saturates and then fails the range check. E.g. FetchTimeout=90s
            // stops at 's' and is rejected.
            const long long n = std::strtoll(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < setting->lowest || n > setting->highest)
                warnings << path << ":" << number << ": " << key << " needs a whole number from "
                         << setting->lowest << " to " << setting->highest << "; ignored\n";
            else
                setting->store(c, n);
            continue;
        }
        if (Text *setting = PatternSetting(c, key)) {
            Pattern pattern;
            // A throwaway Pattern only checks the value; the setting keeps the text.
            if (pattern.Compile(Text(value)))
                *setting = Text(value);
            else
                warnings << path << ":" << number << ": " << key
                         << " is not a pattern that compiles; the default is kept\n";
            continue;
        }
        // An unknown key, including one spelled with different letter case, only warns, and
        // reading goes on with the next line.
        if (std::vector<Text> *markers = MarkerListSetting(c, key))
            *markers = MarkerList(value);
        else if (Text *setting = TextSetting(c, key))
            *setting = Text(value);
        else
            warnings << path << ":" << number << ": unknown key '" << key << "'; ignored\n";
    }
    return c;
}

// A timeout or interval of 0 becomes a zero duration.
FetchSettings FetchSettingsOf(const Config &config)
{
    FetchSettings s;
    s.userAgent = config.userAgent;
    s.timeout = std::chrono::seconds(config.fetchTimeoutSeconds);
    s.maxPageBytes = config.maxPageBytes;
    s.proxyHost = config.proxyHost;
    s.proxyPort = config.proxyPort;
    s.proxyUser = config.proxyUser;
    s.proxyPassword = config.proxyPassword;
    s.minRequestInterval = std::chrono::milliseconds(config.minRequestIntervalMs);
    return s;
}

// An empty TALLYRA_CONFIG counts as unset. The default is a relative path, so it resolves against
// the current directory.
std::string ConfigFilePath()
{
    if (const char *env = std::getenv("TALLYRA_CONFIG"); env && *env)
        return env;
    return "tallyra.conf";
}

} // namespace tallyra
