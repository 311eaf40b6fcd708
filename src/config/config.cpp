#include "config/config.h"

#include "store/files.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>

namespace tallyra {

namespace {

std::string_view Trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

Text *TextSetting(Config &c, std::string_view key)
{
    struct Entry
    {
        std::string_view name;
        Text Config::*member;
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
    };
    for (const Entry &e : entries) {
        if (e.name == key)
            return &(c.*e.member);
    }
    static constexpr std::string_view piece = "SearchUrlPiece";
    if (key.size() == piece.size() + 1 && key.substr(0, piece.size()) == piece) {
        const char digit = key.back();
        if (digit >= '1' && digit <= '5')
            return &c.searchUrlPieces[static_cast<size_t>(digit - '1')];
    }
    return nullptr;
}

} // namespace

Config DefaultConfig()
{
    Config c;
    c.searchUrlPieces = {
        "http://search1.paipai.com/cgi-bin/comm_search1?KeyWord=",
        "&sClassid=0&shoptype=&searchType=0&PTAG=20084.2.2&OrderStyle=",
        "&PageNum=",
        "http://s.taobao.com/search?q=",
        "&s=",
    };
    c.paipaiSearchBase = "http://search1.paipai.com";
    c.paipaiDomain = "paipai.com";
    c.paipaiShopHost = "shop.paipai.com";
    c.taobaoDomain = "taobao.com";
    c.wangwangStatusHost = "amos.alicdn.com";
    c.paipaiItemHost = "auction1.paipai.com";
    // " 联系: support@tallyra.example" in GBK
    c.contactText = " \xC1\xAA\xCF\xB5: support@tallyra.example";
    c.bannerPageAddress = "pages/banner.html";
    c.updatePageAddress = "pages/update.html";
    c.helpPageAddress = "pages/help.html";
    c.userAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                  "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
    return c;
}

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
    std::istringstream in(*bytes);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string_view s = Trim(line);
        if (s.empty() || s.front() == '#' || s.front() == ';' || s.front() == '[')
            continue;
        const size_t eq = s.find('=');
        if (eq == std::string_view::npos) {
            warnings << path << ":" << number << ": no '=' in this line; ignored\n";
            continue;
        }
        const std::string_view key = Trim(s.substr(0, eq));
        const std::string_view value = Trim(s.substr(eq + 1));
        if (key == "FetchTries") {
            char *end = nullptr;
            const std::string v(value);
            const long tries = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || tries < 0 || tries > 1000000)
                warnings << path << ":" << number << ": FetchTries needs a whole number; ignored\n";
            else
                c.fetchTries = static_cast<int>(tries);
            continue;
        }
        if (Text *setting = TextSetting(c, key))
            *setting = Text(value);
        else
            warnings << path << ":" << number << ": unknown key '" << key << "'; ignored\n";
    }
    return c;
}

std::string ConfigFilePath()
{
    if (const char *env = std::getenv("TALLYRA_CONFIG"); env && *env)
        return env;
    return "tallyra.conf";
}

} // namespace tallyra
