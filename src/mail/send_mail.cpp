/*
 * Sends one mail through an SMTP server with libcurl, and splits address lists. SendMail
 * normalises the configured host and port and checks the sender and recipients with UsableAddress.
 * It then sets up one curl handle with the TLS policy, the login, the envelope, headers from
 * DateHeader, EncodedWords and MessageId, and a MIME body holding text and HTML alternatives.
 * During the transfer KeepReply records the server's reply lines so a failure can quote the latest
 * refusal, and WithoutPassword strips the password from that text before it is returned.
 */
#include "mail/send_mail.h"

#include "net/fetch_page.h"
#include "net/loopback_only.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <curl/curl.h>
#include <memory>
#include <random>
#include <unistd.h>

namespace tallyra {

namespace {

// Seconds to reach the server (30) and for the whole dialogue, the message upload included (300).
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kTimeoutSeconds = 300;

// Standard Base64 with '=' padding. For example, the two bytes "Ma" skip the loop, take the
// two-byte branch and give "TWE=".
std::string Base64(std::string_view bytes)
{
    static constexpr char digits[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Only whole triples are handled here; one or two leftover bytes go to the padded branches
    // below.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16
            | static_cast<unsigned char>(bytes[i + 1]) << 8
            | static_cast<unsigned char>(bytes[i + 2]);
        out += {digits[n >> 18], digits[(n >> 12) & 63], digits[(n >> 6) & 63], digits[n & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {digits[n >> 18], digits[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16
            | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += {digits[n >> 18], digits[(n >> 12) & 63], digits[(n >> 6) & 63], '='};
    }
    return out;
}

// A header value in RFC 2047 words where it is not plain ASCII, cut between characters.
std::string EncodedWords(std::string_view text)
{
    bool plain = true;
    // Where char is signed, a byte of 0x80 or more is negative and fails the first test, so any
    // UTF-8 text counts as not plain.
    for (const char c : text)
        plain = plain && c >= 0x20 && c < 0x7F;
    if (plain)
        return std::string(text);
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // Forty-five bytes encode to 60 Base64 characters; with "=?UTF-8?B?" and "?=" each word is
        // 72 characters, inside RFC 2047's 75.
        size_t end = std::min(text.size(), i + 45);
        // Steps back off continuation bytes so that no character is split. For example, with one
        // ASCII byte followed by three-byte characters, bytes 45 and 44 are continuations, so the
        // word ends at 43.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        out += (out.empty() ? "" : " ") + std::string("=?UTF-8?B?")
            + Base64(text.substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

// An address as it goes into the envelope and the headers; nothing that could end a header
// line or an SMTP command gets through.
bool UsableAddress(const std::string &address)
{
    const size_t at = address.find('@');
    // Exactly one '@', with something before and after it: "a@b" passes, "@b", "a@" and "a@b@c" do
    // not.
    if (at == 0 || at == std::string::npos || at + 1 == address.size()
        || address.find('@', at + 1) != std::string::npos)
        return false;
    for (const char c : address) {
        const auto u = static_cast<unsigned char>(c);
        // Control bytes, space and DEL could end a header line or a command; the listed
        // punctuation would change how an address list or an angle-bracketed path is read.
        if (u <= 0x20 || u == 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"'
            || c == '(' || c == ')' || c == '\\')
            return false;
    }
    return true;
}

std::string DateHeader()
{
    static constexpr const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char *months[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    // tm_gmtoff is in seconds east of UTC. For example, 28800 becomes 480 minutes and prints as
    // "+0800".
    const long offset = tm.tm_gmtoff / 60;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Date: %s, %d %s %d %02d:%02d:%02d %c%02ld%02ld",
        days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
        tm.tm_sec, offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return buffer;
}

std::string MessageId(const std::string &from)
{
    std::random_device random;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // Needs an '@' in `from`; SendMail calls this only after UsableAddress has passed. The id is
    // milliseconds, process id and a random number, followed by ".tallyra" and the sender's '@'
    // and domain.
    return "Message-ID: <" + std::to_string(ms) + "." + std::to_string(::getpid()) + "."
        + std::to_string(random()) + ".tallyra" + from.substr(from.find('@')) + ">";
}

// The server's replies as they come, and the latest refusal whole, lines and all (the
// client says goodbye after it). What the client sends, the login among it, is never
// looked at.
struct Replies
{
    std::string latest;
    bool complete = true;
    std::string refusal;
};

int KeepReply(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    // Only lines the server sent are looked at; curl requires the debug callback to return 0.
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto *replies = static_cast<Replies *>(user);
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // Lines that start with a digit are reply lines. A multi-line reply such as "250-SIZE" then
    // "250 HELP" is joined with a space into one entry.
    if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0]))) {
        if (replies->complete)
            replies->latest.clear();
        else
            replies->latest += " ";
        replies->latest += line;
        // "250-" goes on, "250 " ends the reply.
        replies->complete = line.size() == 3 || line[3] != '-';
        // Codes starting with 4 or 5 are refusals; the whole joined reply is kept.
        if (replies->complete && replies->latest[0] >= '4')
            replies->refusal = replies->latest;
    }
    return 0;
}

std::string Replace(std::string text, const std::string &secret)
{
    // Secrets under three bytes are left in place, since starring them out would also hit ordinary
    // text in the message.
    if (secret.size() < 3)
        return text;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
        text.replace(at, secret.size(), "***");
    return text;
}

// The message without the password in any of the forms it goes over the wire in.
std::string WithoutPassword(std::string text, const MailServer &server)
{
    if (server.password.empty())
        return text;
    // First the plain password, then the Base64 form a LOGIN exchange sends, then the PLAIN form:
    // Base64 of NUL, user, NUL, password.
    text = Replace(std::move(text), server.password);
    text = Replace(std::move(text), Base64(server.password));
    return Replace(
        std::move(text), Base64(std::string(1, '\0') + server.user + '\0' + server.password));
}

// One deleter with an overload for each curl type, so every unique_ptr below shares it.
struct CurlDeleter
{
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
    void operator()(curl_mime *m) const { curl_mime_free(m); }
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

std::vector<std::string> MailAddresses(std::string_view list)
{
    std::vector<std::string> out;
    std::string current;
    // Commas, semicolons, spaces and tabs all separate, and empty pieces are dropped. For example,
    // "a@x; b@y,,c@z" gives three addresses.
    for (const char c : list) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t') {
            if (!current.empty())
                out.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

Result SendMail(const MailServer &server, const Mail &mail)
{
    std::string host = server.host;
    bool implicitTls = server.port == 465;
    if (host.starts_with("smtps://")) {
        implicitTls = true;
        host.erase(0, 8);
    } else if (host.starts_with("smtp://")) {
        host.erase(0, 7);
    }
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    if (host.empty())
        return Result::Failure("no mail server (SmtpHost) is set");
    // Only host name, IPv4 and bracketed IPv6 characters are allowed, so nothing else can reach
    // the URL.
    for (const char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':'
            && c != '[' && c != ']')
            return Result::Failure("SmtpHost is no host name: " + host);
    }
    int port = server.port;
    // "smtp.example.com:587": a port written after the host.
    if (const size_t colon = host.find(':');
        colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
        // The split happens only for a single colon; more than one means a bare IPv6 address.
        const std::string digits = host.substr(colon + 1);
        if (digits.empty() || digits.size() > 5
            || digits.find_first_not_of("0123456789") != std::string::npos)
            return Result::Failure("SmtpHost is no host name: " + host);
        // A configured port wins over one written in the host. For example, "smtp.example.com:587"
        // with port 25 goes to port 25.
        if (port == 0)
            port = std::stoi(digits);
        host.erase(colon);
    }
    // A bare IPv6 address needs brackets before ":port" is appended to the URL.
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    if (port == 0)
        port = implicitTls ? 465 : 587;
    // Checked again because the port may have come from the host text, which could be 465.
    implicitTls = implicitTls || port == 465;
    if (!UsableAddress(mail.from))
        return Result::Failure("MailFrom is no mail address: '" + mail.from + "'");
    if (mail.to.empty())
        return Result::Failure("no address to send to (MailTo)");
    for (const std::string &to : mail.to) {
        if (!UsableAddress(to))
            return Result::Failure("MailTo holds something that is no mail address: '" + to + "'");
    }
    // With loopback-only set, refusing here keeps any connection from being tried, and
    // OpenLoopbackSocket below guards the socket as well.
    if (LoopbackOnly() && !IsLoopbackHost(host))
        return Result::Failure("TALLYRA_LOOPBACK_ONLY refuses mail to " + host);

    FetchGlobalInit();
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return Result::Failure("the mail client could not start");
    CURL *c = curl.get();
    const std::string url
        = std::string(implicitTls ? "smtps://" : "smtp://") + host + ":" + std::to_string(port);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Stops curl from using signals for its time-outs, which is needed when it runs on a worker
    // thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kTimeoutSeconds);
    if (LoopbackOnly())
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &OpenLoopbackSocket);
    // As with curl itself: a server whose certificate a private authority signed.
    if (const char *authority = std::getenv("CURL_CA_BUNDLE"); authority && *authority)
        curl_easy_setopt(c, CURLOPT_CAINFO, authority);
    if (!implicitTls) {
        // A password never crosses the network in the clear; a relay on this machine may
        // have no TLS at all.
        const bool secret = !server.password.empty() && !IsLoopbackHost(host);
        // CURLUSESSL_ALL fails when the server offers no STARTTLS; CURLUSESSL_TRY goes on in the
        // clear.
        curl_easy_setopt(
            c, CURLOPT_USE_SSL, secret ? long {CURLUSESSL_ALL} : long {CURLUSESSL_TRY});
    }
    if (!server.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, server.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, server.password.c_str());
    }
    const std::string from = "<" + mail.from + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    std::unique_ptr<curl_slist, CurlDeleter> recipients;
    std::string toHeader = "To: ";
    for (const std::string &to : mail.to) {
        // release then reset keeps the list owned by the unique_ptr while curl_slist_append may
        // return a new head.
        recipients.reset(curl_slist_append(recipients.release(), ("<" + to + ">").c_str()));
        toHeader += (toHeader.size() > 4 ? ", " : "") + to;
    }
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());

    std::unique_ptr<curl_slist, CurlDeleter> headers;
    for (const std::string &h :
        {DateHeader(), "From: " + mail.from, toHeader, "Subject: " + EncodedWords(mail.subject),
            MessageId(mail.from), std::string("MIME-Version: 1.0")})
        headers.reset(curl_slist_append(headers.release(), h.c_str()));
    // Under CURLOPT_MIMEPOST these lines become the top-level headers of the message.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    // multipart/mixed holding one multipart/alternative: the text first, the HTML last,
    // as mail programs show the last part they can.
    const std::unique_ptr<curl_mime, CurlDeleter> message(curl_mime_init(c));
    // Not held by a unique_ptr because curl_mime_subparts makes the part own it, so freeing
    // `message` frees it too.
    curl_mime *alternative = curl_mime_init(c);
    curl_mimepart *part = curl_mime_addpart(alternative);
    curl_mime_data(part, mail.text.data(), mail.text.size());
    curl_mime_type(part, "text/plain; charset=utf-8");
    curl_mime_encoder(part, "base64");
    part = curl_mime_addpart(alternative);
    curl_mime_data(part, mail.html.data(), mail.html.size());
    curl_mime_type(part, "text/html; charset=utf-8");
    curl_mime_encoder(part, "base64");
    part = curl_mime_addpart(message.get());
    curl_mime_subparts(part, alternative);
    curl_mime_type(part, "multipart/alternative");
    std::unique_ptr<curl_slist, CurlDeleter> inlineHeader(
        curl_slist_append(nullptr, "Content-Disposition: inline"));
    // The final 1 hands the list to the part, hence release() above.
    curl_mime_headers(part, inlineHeader.release(), 1);
    curl_easy_setopt(c, CURLOPT_MIMEPOST, message.get());

    Replies replies;
    // The client's account of the dialogue goes to KeepReply alone, never to the screen.
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &KeepReply);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &replies);
    // Verbose mode is what makes curl call the debug function at all.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    const CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK)
        return {};
    // curl's detailed error buffer is preferred when curl filled it; otherwise the generic text
    // for the code is used. The server's refusal is added when one was seen.
    std::string why = *error ? error : curl_easy_strerror(code);
    if (!replies.refusal.empty())
        why += " (" + replies.refusal + ")";
    return Result::Failure(WithoutPassword(why, server));
}

} // namespace tallyra
