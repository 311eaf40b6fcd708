#pragma once

#include "net/fetch_page.h"
#include "text/text.h"

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

namespace tallyra {

// The Paipai search query after the search host: the keyword follows kPaipaiSearchPath,
// the fixed filters follow the keyword, then the order and page parameters.
inline constexpr char kPaipaiSearchPath[] = "/cgi-bin/comm_search1?KeyWord=";
inline constexpr char kPaipaiSearchFilters[] = "&sClassid=0&shoptype=&searchType=0&PTAG=20084.2.2";

// How the program reads one marketplace's pages; a marketplace that changes its pages is
// mended here. Patterns are Perl syntax over GBK bytes; markers GBK texts.
struct MarketProfile
{
    // Group 1 of each match is a result: Paipai's item code, or Taobao's item link (whose
    // "id" is the item).
    Text resultPattern;
    // Group 1 of the one match in an item address is the item code (Paipai; Taobao takes
    // the address's "id").
    Text itemCodePattern;
    // A result page without results carries it.
    Text noResultsMarker;
    // A page without results that carries one of these is a login wall, captcha or slider.
    std::vector<Text> blockedMarkers;
    // An item page that carries one of these is of an item taken off the marketplace.
    std::vector<Text> delistedMarkers;
};

// Today's pages of each marketplace.
MarketProfile DefaultPaipaiProfile();
MarketProfile DefaultTaobaoProfile();

// Every configuration value, as GBK text. Compiled defaults name the real marketplaces;
// tallyra.conf (or the file named by TALLYRA_CONFIG) overrides any of them.
struct Config
{
    // 0..2 frame the Paipai result page address, 3..4 the Taobao one.
    std::array<Text, 5> searchUrlPieces;
    Text paipaiSearchBase;
    Text paipaiDomain;
    Text paipaiShopHost;
    Text taobaoDomain;
    Text wangwangStatusHost;
    Text paipaiItemHost;
    Text contactText;
    // A value without a scheme names a page shipped with the program.
    Text bannerPageAddress;
    Text updatePageAddress;
    Text helpPageAddress;
    // Sent with every request (FetchSettingsOf); the one place the text is written.
    Text userAgent;
    // Empty reads of a failed fetch before giving up; 0 keeps the fetcher's own default.
    int fetchTries = 0;
    // The whole of one fetch; 0 sets no limit.
    int fetchTimeoutSeconds = 60;
    size_t maxPageBytes = kDefaultMaxPageBytes;
    // Every fetch goes through this proxy when the host is set; port 0 means 80.
    Text proxyHost;
    int proxyPort = 0;
    Text proxyUser;
    Text proxyPassword;
    // The window's alerts after its runs, as one desktop notification while it is not the
    // active window: -1 none; 0 rows found before and not in the searched pages now, and
    // linked shops that stopped linking back; N also rows found N or more places lower.
    int alertDrop = 0;
    // The window also alerts when a rival followed on a row passes the row's item (1).
    bool alertOvertaken = false;
    // The least time between the starts of two requests to one host, all workers together;
    // 0 paces nothing.
    int minRequestIntervalMs = 0;
    // The history's kept result pages together, compressed, at most this many megabytes
    // (the oldest go first); 0 keeps none.
    int keptPagesMegabytes = 200;
    // The window's browser views drawn with the graphics card (1) or by the processor (0).
    bool webViewGpu = false;
    // Where `tallyra-cli report --mail` sends the report: the SMTP server (smtps:// or a
    // port of 465 for TLS from the start), its login, the sender and the recipients
    // (separated by commas).
    Text smtpHost;
    int smtpPort = 0;
    Text smtpUser;
    Text smtpPassword;
    Text mailFrom;
    Text mailTo;
    MarketProfile paipai = DefaultPaipaiProfile();
    MarketProfile taobao = DefaultTaobaoProfile();
    // A row whose item no searched page lists has its item page asked once, to tell a
    // delisted item from one that is merely not ranked.
    bool checkDelisted = true;
};

Config DefaultConfig();

// Defaults overridden by the "key = value" lines of the file, which is read as UTF-8 when
// it is valid UTF-8 and as GBK otherwise. Blanks around a value go, unless the value is
// in double quotes. A missing file is no error; unknown keys and malformed lines are
// reported to `warnings` (never with a value) and skipped.
Config LoadConfig(const std::string &path, std::ostream &warnings);

// What the configuration sets for every fetch of the process (SetFetchSettings).
FetchSettings FetchSettingsOf(const Config &config);

// TALLYRA_CONFIG when set, else "tallyra.conf" in the current directory.
std::string ConfigFilePath();

} // namespace tallyra
